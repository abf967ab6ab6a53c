// The server program (brannock-server) started beside the running tool as a
// child process on a free loopback port, for the demo; stopped with this
// object at the latest.
#ifndef ServerProgram_h
#define ServerProgram_h

#include <string>

#include "VelComSidlServerProcess.h"

class ServerProgram {
 public:
  // Starts the program beside this one. False when it does not start.
  bool Start() { return SUCCEEDED(_process.Start(Path())); }
  void Stop() { _process.Stop(); }
  // The port it announced; 0 before it started.
  int Port() const { return _process.Port(); }
  // Where the program is looked for.
  static std::string Path() { return VelComSidlServerProcess::ProgramBeside(); }

 private:
  VelComSidlServerProcess _process;
};

#endif
