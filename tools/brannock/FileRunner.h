// Runs one piece of work per recording and passes on what each printed in
// the order of the recordings, whatever order they finish in. With more
// than one recording and more than one job, each piece runs in a process of
// its own (the storage runtime and its reports belong to one thread), at
// most `jobs` at a time; its standard output and standard error are kept in
// unnamed temporary files until its turn comes, so memory stays at what one
// recording needs per job, however many recordings are given. A piece may
// hand a short summary back (counts to add up); one that dies of a signal
// is told to `done` with a negative status, and the others go on.
#ifndef FileRunner_h
#define FileRunner_h

#include <cstddef>
#include <functional>
#include <string>

class FileRunner {
 public:
  // Does the work of recording `index`: prints its results, fills
  // `summary`, answers its exit status.
  using Work = std::function<int(size_t index, std::string& summary)>;
  // Called in the order of the recordings, after their output is passed on.
  using Done = std::function<void(size_t index, int status, const std::string& summary)>;

  // Takes what the pieces run in processes of their own wrote on standard
  // output, in order, when it goes elsewhere than standard output.
  using Output = std::function<void(const char* data, size_t size)>;

  // Runs `count` pieces with at most `jobs` at a time (0: one per core).
  static void Run(size_t count, unsigned jobs, const Work& work, const Done& done, const Output& output = nullptr);

  // Whether this is the process of one piece (its standard output is kept
  // for its turn), not the tool's own.
  static bool InChild();

  // The cores this process may run on.
  static unsigned Cores();
};

#endif
