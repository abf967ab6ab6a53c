// The recordings one command reads: the FILEs given, in the order given,
// and for each folder among them the recordings it holds, in name order
// (with `recursive`, those of its sub-folders too, depth first). In a
// folder a recording is a file whose name ends in ".vst" or that starts
// as an SQLite database does; hidden files, the SQLite journal and WAL files
// beside a recording, and links to folders are left out. A FILE given by
// name is always taken, whatever it holds: the command tells what it is.
#ifndef FileSet_h
#define FileSet_h

#include <string>
#include <vector>

class FileSet {
 public:
  // Adds what `path` names. False, with `reason`, when it is a folder that
  // cannot be listed.
  bool Add(const std::string& path, bool recursive, std::string* reason);

  const std::vector<std::string>& Files() const { return _files; }

  // Whether `path`, found in a folder, is taken as a recording.
  static bool LooksLikeRecording(const std::string& folder, const std::string& name);

 private:
  bool _Walk(const std::string& folder, bool recursive, int depth, std::string* reason);

  std::vector<std::string> _files;
};

#endif
