// Test support: a program of the build (the brannock tool, the server) run
// as a user runs it from a shell, with what it printed and how it ended.
#ifndef VelToolRun_h
#define VelToolRun_h

#include <cstddef>
#include <string>

struct VelToolRun {
  int status = -1;  // the exit status; -1 when the program did not exit (a signal)
  std::string out;  // standard output
  std::string err;  // standard error, when the run keeps it apart
};

// Runs the shell command line `command` and keeps its standard output
// (status -1 when it cannot be started).
VelToolRun VelRunCommand(const std::string& command);
// `text` as one word of a shell command line.
std::string VelShellQuote(const std::string& text);
// The number of line feeds in `text`.
size_t VelCountLines(const std::string& text);

#endif
