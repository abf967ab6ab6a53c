// Report lines kept to a rate.
#include "VelComSidlReportLines.h"

namespace {

// `text` with control bytes as \xNN.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: as negative chars, bytes from 0x80 up would pass for control bytes
  // and UTF-8 text would be escaped.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

VelComSidlReportLines::VelComSidlReportLines(std::string program, FILE* out, Clock clock)
    : _program(std::move(program)), _out(out ? out : stderr), _clock(std::move(clock)) {
  if (!_clock) _clock = [] { return std::chrono::steady_clock::now(); };
}

// Uninstalls first, so the sink is given back before the last counts are written.
VelComSidlReportLines::~VelComSidlReportLines() {
  Uninstall();
  Flush();
}

void VelComSidlReportLines::Install() {
  // A second call would overwrite the sink saved for Uninstall.
  if (_installed) return;
  _previous = VelSetReportSink(this);
  _installed = true;
}

void VelComSidlReportLines::Uninstall() {
  if (!_installed) return;
  VelSetReportSink(_previous);
  _installed = false;
}

// The place alone is the kind, so one assertion with varying messages still counts as repeats.
void VelComSidlReportLines::OnAssertion(const char* file, int line, const char* message) {
  const std::string where = std::string(file ? file : "?") + ":" + std::to_string(line);
  Write(where, where + ": " + (message ? message : ""));
}

// Bypasses the windows, so a fatal text is written even when it repeats, and flushed at once.
void VelComSidlReportLines::OnFatal(const char* text, const char* file, int line) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::fprintf(_out, "%s:%d: %s\n", file ? file : "?", line, OneLine(text ? text : "").c_str());
  std::fflush(_out);
}

void VelComSidlReportLines::_WriteCount(const std::string& kind, long repeats) {
  std::fprintf(_out, "%s: %ld more like \"%s\" within a minute\n", _program.c_str(), repeats,
               OneLine(kind).c_str());
}

// Ends the windows that have run their time, writing a count where something was held back. The
// caller holds _mutex.
void VelComSidlReportLines::_CloseOver(Time now) {
  for (auto i = _windows.begin(); i != _windows.end();) {
    if (now - i->second.start < kWindow) {
      ++i;
      continue;
    }
    if (i->second.repeats > 0) _WriteCount(i->first, i->second.repeats);
    i = _windows.erase(i);
  }
}

void VelComSidlReportLines::Write(const std::string& kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(_mutex);
  const Time now = _clock();
  // Must come before the lookup, or a window already over would swallow this text. Five writes of
  // one kind within a window give one line now and "4 more" when it closes; repeats do not extend
  // the window.
  _CloseOver(now);
  auto found = _windows.find(kind);
  if (found != _windows.end()) {
    ++found->second.repeats;
    return;
  }
  _windows[kind] = Window{now, 0};
  std::fprintf(_out, "%s\n", OneLine(text).c_str());
  std::fflush(_out);
}

void VelComSidlReportLines::Flush() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& entry : _windows) {
    if (entry.second.repeats > 0) _WriteCount(entry.first, entry.second.repeats);
    // The window stays open with its count at zero, so no repeat is reported twice.
    entry.second.repeats = 0;
  }
  std::fflush(_out);
}
