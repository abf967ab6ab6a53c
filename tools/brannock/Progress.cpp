// Progress lines on a terminal.
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {
// Set by Step and reset by Done of the same object, so it never outlives the Progress it points
// to.
Progress* gShown = nullptr;  // the progress whose line is on the terminal
}  // namespace

void Progress::ClearShown() {
  if (gShown) gShown->Done();
}

Progress::Progress(std::string what) : _what(std::move(what)), _active(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Done(); }

void Progress::Done() {
  // Lets the destructor call this again after an explicit Done without wiping text printed since
  // then.
  if (_shown) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    _shown = false;
    // Another Progress may have stepped later and own the line by now; its pointer has to stay.
    if (gShown == this) gShown = nullptr;
  }
}

void Progress::Step(uint64_t done, uint64_t bytes) {
  if (!_active) return;
  const auto now = std::chrono::steady_clock::now();
  // Once Done or ClearShown has cleared the line, _shown is false and the next call draws at once,
  // however little time has passed.
  if (_shown && now - _last < std::chrono::milliseconds(100)) return;
  _last = now;
  _shown = true;
  gShown = this;
  std::fprintf(stderr, "\rbrannock %s: %llu streams, %.1f MB\x1b[K", _what.c_str(),
               static_cast<unsigned long long>(done), double(bytes) / 1e6);
  std::fflush(stderr);
}
