// Gathering the recordings of a command line.
#include "FileSet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Deeper than this a walk is going round in circles.
constexpr int kMaxDepth = 64;

// The length test must come first: with a shorter text the unsigned subtraction would wrap and
// compare would throw.
bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}
}  // namespace

bool FileSet::LooksLikeRecording(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (const char* side : {"-wal", "-shm", "-journal"})
    if (EndsWith(name, side)) return false;
  // Taken by its name alone, without looking inside.
  if (EndsWith(name, ".vst")) return true;
  // O_NOFOLLOW makes a link fail to open, so a link counts only if its name ends in ".vst".
  // O_NONBLOCK keeps the open from hanging on a pipe.
  const int fd = ::open(Join(folder, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char header[16];
  const ssize_t n = ::read(fd, header, sizeof header);
  ::close(fd);
  // The 16 bytes are 15 characters and the literal's closing NUL; a shorter file never matches.
  return n == ssize_t(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0;
}

bool FileSet::Add(const std::string& path, bool recursive, std::string* reason) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Not a folder (or missing): the command that opens it tells what it is.
    _files.push_back(path);
    return true;
  }
  return _Walk(path, recursive, 0, reason);
}

bool FileSet::_Walk(const std::string& folder, bool recursive, int depth, std::string* reason) {
  if (depth > kMaxDepth) {
    *reason = folder + ": folders nested too deep";
    return false;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    *reason = folder + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
  }
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) {
    *reason = folder + ": " + std::strerror(failure);
    return false;
  }
  // Byte order, so "10.vst" comes before "2.vst".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = Join(folder, name);
    struct stat st;
    // lstat does not follow links, so a linked folder is never entered.
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone since it was listed
    if (S_ISDIR(st.st_mode)) {
      // A sub-folder that fails ends the whole walk, but files already added stay in _files.
      if (recursive && name[0] != '.' && !_Walk(path, recursive, depth + 1, reason)) return false;
      continue;
    }
    // For a link, stat refills st with its target, which has to be a regular file.
    if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (LooksLikeRecording(folder, name)) _files.push_back(path);
  }
  return true;
}
