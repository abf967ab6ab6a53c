// The recordings a command reads: FILEs and folders on its command line
// (`--recursive` for sub-folders), and how many are read at once (`-j N`,
// one per core by default). With one FILE a command prints as it always
// has; with several (or a folder) each line or JSON object names the
// recording it comes from, and one that cannot be read is told in its
// place while the others go on.
#ifndef Recordings_h
#define Recordings_h

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "FileRunner.h"

struct Recordings {
  std::vector<std::string> paths;
  bool recursive = false;
  unsigned jobs = 0;

  // Adds FILE..., -r/--recursive and -j/--jobs to `sub`.
  void AddTo(CLI::App* sub, const char* what = "recordings, or folders of recordings");
  // The files to read, in order. False when a folder could not be listed
  // (its error line is printed; the files found elsewhere are still given).
  bool Gather(std::vector<std::string>& files) const;
  // Whether the output names the recording of each line: several files,
  // or a folder.
  bool Several(const std::vector<std::string>& files) const;

  // Runs `work` for each of `files` (`jobs` at a time), each line of its
  // text output starting with the recording's name (unless `json` or not
  // `prefix`); `done`, when given, takes each status and summary in order.
  // Answers the worst exit status; a piece that dies is told as a failure
  // of its recording, with status `lost`.
  using Work = std::function<int(const std::string& path, std::string& summary)>;
  using Done = std::function<void(size_t index, int status, const std::string& summary)>;
  int RunEach(const std::vector<std::string>& files, bool json, const Work& work, const Done& done = nullptr,
              bool prefix = true, int lost = 1, const FileRunner::Output& output = nullptr) const;
};

// A recording that cannot be read: its error line, and with `jsonObject`
// the object {"file": PATH, "error": REASON} on standard output in its
// place among the others. Answers 1.
int FileFailure(const std::string& path, const std::string& reason, bool jsonObject);

#endif
