// Output and error lines of the tool.
#include "Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "Progress.h"
#include "TextEscape.h"

int Console::Fail(const std::string& message, int status) {
  Progress::ClearShown();
  std::fflush(stdout);
  const std::string line = "brannock: " + EscapeText(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return status;
}

void Console::Out(const std::string& text) {
  Progress::ClearShown();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int Console::TakeStandardOutput() {
  std::fflush(stdout);
  const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return -1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(kept);
    return -1;
  }
  return kept;
}
