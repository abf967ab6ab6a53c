// Output and error lines of the tool.
#include "Console.h"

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
