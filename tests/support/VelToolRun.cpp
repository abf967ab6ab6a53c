/*
 * Runs shell commands through popen, draining the output before pclose collects the exit status,
 * and offers small helpers for building commands and counting lines.
 */
#include "VelToolRun.h"

#include <sys/wait.h>

#include <cstdio>

VelToolRun VelRunCommand(const std::string& command) {
  VelToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string VelShellQuote(const std::string& text) {
  std::string q = "'";
  // A quote closes the word, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

size_t VelCountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}
