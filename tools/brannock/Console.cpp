// Output and error lines of the tool.
#include "Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "Progress.h"
#include "TextEscape.h"

namespace {
// Writes results to standard output and failures to standard error. Results, JSON included, go
// through Out, which notes that something was printed; Fail reads that note to decide whether a
// JSON object is still due. This state is shared by the whole process and has no lock.
bool json = false;     // failures are told in JSON too
bool printed = false;  // something went to standard output
}  // namespace

int Console::Fail(const std::string& message, int status) {
  Progress::ClearShown();
  if (json && !printed) {
    nlohmann::ordered_json error = Result();
    error["error"] = JsonSafeText(message);
    error["status"] = status;
    OutJson(error);
  }
  // Flushed first so that results come before the error line when both streams share a terminal.
  std::fflush(stdout);
  const std::string line = "brannock: " + EscapeText(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return status;
}

namespace {
std::string gPrefix;
// Kept between calls, so a line written in pieces gets its prefix once.
bool gLineStart = true;
}  // namespace

void Console::SetLinePrefix(const std::string& prefix) {
  gPrefix = prefix;
  gLineStart = true;
}

void Console::Out(const std::string& text) {
  Progress::ClearShown();
  printed = true;
  if (gPrefix.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    if (gLineStart) std::fwrite(gPrefix.data(), 1, gPrefix.size(), stdout);
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::fwrite(text.data() + start, 1, stop - start, stdout);
    gLineStart = end != std::string::npos;
    start = stop;
  }
}

nlohmann::ordered_json Console::Result(const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json object = {{"format", kJsonFormat}};
  for (auto it = fields.begin(); it != fields.end(); ++it) object[it.key()] = it.value();
  return object;
}

// Escapes non-ASCII characters; dump throws on invalid UTF-8.
void Console::OutJson(const nlohmann::ordered_json& object) { Out(object.dump(-1, ' ', true) + "\n"); }

void Console::SetJson(bool on) { json = on; }
bool Console::Json() { return json; }

int Console::TakeStandardOutput() {
  // Text still buffered would otherwise follow the descriptor to standard error.
  std::fflush(stdout);
  // Takes a descriptor from 3 up, closed on exec; the caller owns it.
  const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return -1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(kept);
    return -1;
  }
  return kept;
}
