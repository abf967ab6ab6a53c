// Shows how far long work has come, on standard error, only when standard
// error is a terminal: one line rewritten in place at most ten times a
// second, cleared at the end. Pipes and files never see it.
#ifndef Progress_h
#define Progress_h

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` streams and `bytes` read so far.
  void Step(uint64_t done, uint64_t bytes);
  // Clears the line (before results are printed); also done when destroyed.
  void Done();
  // Clears the line of the progress being shown, if any: results printed
  // while work goes on start on a line of their own.
  static void ClearShown();

 private:
  std::string _what;
  bool _active;
  bool _shown = false;
  std::chrono::steady_clock::time_point _last;
};

#endif
