// Pages written whole or not at all.
#include "PageFile.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

PageFile::~PageFile() {
  if (_file) std::fclose(_file);
  if (!_partial.empty() && !_finished) ::unlink(_partial.c_str());
}

void PageFile::_Failed(const char* what) {
  if (_failed) return;
  _failed = true;
  _reason = std::string(what) + ": " + std::strerror(errno);
}

bool PageFile::Open(const std::string& path) {
  _path = path;
  // A name of its own beside the target, so that no file of someone else's is overwritten.
  std::string partial = path + ".part-XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) {
    _Failed(("cannot make a file beside " + path).c_str());
    return false;
  }
  _partial = partial;
  // A page is read by others as any document is: the usual mode, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  _file = ::fdopen(fd, "wb");
  if (!_file) {
    _Failed("cannot write");
    ::close(fd);
    return false;
  }
  _buffer.resize(1 << 16);
  std::setvbuf(_file, _buffer.data(), _IOFBF, _buffer.size());
  return true;
}

void PageFile::Write(std::string_view text) {
  if (_failed || !_file || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), _file) != text.size()) _Failed("a write failed");
}

bool PageFile::Finish() {
  if (!_file) return false;
  if (std::fflush(_file) != 0) _Failed("a write failed");
  if (std::fclose(_file) != 0) _Failed("a write failed");
  _file = nullptr;
  if (_failed) return false;
  if (std::rename(_partial.c_str(), _path.c_str()) != 0) {
    _Failed(("cannot rename " + _partial + " to " + _path).c_str());
    return false;
  }
  _finished = true;
  return true;
}
