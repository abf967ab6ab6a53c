// Starts the TCP tube's server program (brannock-server) as a child process
// on a free loopback port and stops it again. Start waits a bounded time for
// the program to announce its port ("PORT <n>" on its standard output).
// The program's standard input is a pipe whose other end only this process
// holds: when this process ends in any way (even by SIGKILL), the pipe
// closes and the server ends with it.
#ifndef VelComSidlServerProcess_h
#define VelComSidlServerProcess_h

#include <string>
#include <sys/types.h>

#include "VelResult.h"

#include "VelCommExport.h"

class VEL_COMM_API VelComSidlServerProcess {
 public:
  VelComSidlServerProcess() = default;
  ~VelComSidlServerProcess() { Stop(); }
  VelComSidlServerProcess(const VelComSidlServerProcess&) = delete;
  VelComSidlServerProcess& operator=(const VelComSidlServerProcess&) = delete;

  // Runs `program` with "--port 0", "--lifetime <lifetimeSeconds>" and
  // "--end-with-stdin".
  // S_OK once it listens; E_FAIL when it cannot start or says nothing
  // within `timeoutMs` (it is then stopped).
  HRESULT Start(const std::string& program, int timeoutMs = 10000, int lifetimeSeconds = 600);
  // Ends the program (SIGTERM, then SIGKILL after a bounded wait).
  void Stop();
  // The port the server announced ("PORT n"), 0 before Start succeeded.
  int Port() const { return _port; }
  // The server's process id, or 0 when none runs.
  pid_t Pid() const { return _pid; }

  // The server program beside the running executable, or beside `dir`.
  static std::string ProgramBeside(const std::string& dir = std::string());

 private:
  pid_t _pid = -1;
  int _port = 0;
  int _watch = -1;  // the end of the server's standard input held here
};

#endif
