// Output files written whole or not at all, never over a file unasked.
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Console.h"

namespace {

// Compares device and inode instead of names, so another spelling of the path or a hard link is
// recognized. stat follows links, so an input that is a symbolic link to the output counts as the
// same file; an input that cannot be examined does not.
bool SameFile(const std::string& a, const struct stat& b) {
  struct stat sa;
  return ::stat(a.c_str(), &sa) == 0 && sa.st_dev == b.st_dev && sa.st_ino == b.st_ino;
}

// lstat looks at the name itself, so a symbolic link whose target is missing still counts as
// existing.
bool Exists(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

// Six letters or digits from the system's random source.
std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  // The fallback may repeat names, which is acceptable because _MakeWorkFile creates with O_EXCL
  // and tries another suffix when the name is taken.
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(std::rand());
  std::string suffix;
  // sizeof counts the terminating zero, so the modulus is 36: a byte of 255 gives index 3, the
  // letter d.
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
int RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step; a separate test for existence would leave a gap in
  // which another process could create `to`.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback. Any other, EEXIST included, goes back with errno
  // untouched, since Finish reads it.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

// At most one of _file and _out owns standard output, because Open resets _out once fdopen has
// taken it over; nothing is closed twice. _work is set only for a file this object created, so the
// removal cannot hit a file that was there before.
OutputFile::~OutputFile() {
  if (_file) std::fclose(_file);
  if (_out >= 0) ::close(_out);
  if (!_work.empty() && !_finished) RemoveRecording(_work);
}

void OutputFile::RemoveRecording(const std::string& path) {
  // Errors of unlink are ignored because the companion files often do not exist.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

bool OutputFile::_Refuse(const std::string& reason, int status) {
  _reason = reason;
  _status = status;
  return false;
}

bool OutputFile::_Failed(const std::string& what) {
  // A reason set earlier is kept. Callers save errno in _errno first where building the message or
  // closing a descriptor could change it; with _errno at 0 the current errno is used.
  if (_reason.empty()) _reason = what + " (" + std::strerror(_errno ? _errno : errno) + ")";
  _status = 1;
  return false;
}

bool OutputFile::Open(const std::string& path, bool force, const std::vector<std::string>& inputs) {
  _path = path;
  _force = force;
  if (path.empty()) return _Refuse("no output file named (\"-\" is standard output)", 2);
  if (ToStandardOutput()) {
    _out = Console::TakeStandardOutput();
    if (_out < 0) return _Failed("standard output: cannot be written");
    if (_kind == Kind::Bytes) {
      _file = ::fdopen(_out, "wb");
      if (!_file) return _Failed("standard output: cannot be written");
      _out = -1;  // the stream closes it
      // setvbuf does not copy the buffer, so it is a member that lives until the stream is closed,
      // and it must be set before the first write.
      _buffer.resize(1 << 16);
      std::setvbuf(_file, _buffer.data(), _IOFBF, _buffer.size());
      return true;
    }
    // The storage runtime needs a file it can open by name, so a recording for standard output is
    // first made in a temporary folder. An empty TMPDIR counts as unset.
    const char* folder = std::getenv("TMPDIR");
    return _MakeWorkFile(std::string(folder && *folder ? folder : "/tmp") + "/brannock-");
  }
  struct stat there;
  // lstat shows a link itself and not its target, which the first refusal needs. When it fails, as
  // for a new name, these checks are skipped and a missing folder shows up in _MakeWorkFile.
  if (::lstat(path.c_str(), &there) == 0) {
    if (S_ISLNK(there.st_mode)) return _Refuse(path + ": is a symbolic link (outputs are never written through one)", 2);
    if (S_ISDIR(there.st_mode)) return _Refuse(path + ": is a folder", 2);
    if (!S_ISREG(there.st_mode)) return _Refuse(path + ": is not a regular file (\"-\" is standard output)", 2);
    // Stands before the test of `force`, so --force cannot replace an input.
    for (const std::string& input : inputs)
      if (input != "-" && SameFile(input, there)) return _Refuse(path + ": is an input of the command (not overwritten)", 2);
    if (!force) return _Refuse(path + ": exists (give --force to replace it)", 2);
    if (_kind == Kind::Recording && (Exists(path + "-wal") || Exists(path + "-journal")))
      return _Refuse(path + ": has a journal beside it (a writer may be at work on it; not replaced)", 2);
  }
  // The work file lies in the folder of the output because rename cannot cross file systems.
  return _MakeWorkFile(path + ".part-");
}

bool OutputFile::_MakeWorkFile(const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + RandomSuffix();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a name that is taken is worth another attempt; an error such as a missing folder
      // would come back each time.
      if (errno == EEXIST) continue;
      _errno = errno;
      return _Failed(Name() + ": cannot make a file beside it");
    }
    // Recorded as soon as the file exists, so the destructor removes it if a later step fails.
    _work = name;
    if (_kind == Kind::Recording) {
      ::close(fd);  // the storage runtime opens it by name
      return true;
    }
    _file = ::fdopen(fd, "wb");
    if (!_file) {
      _errno = errno;
      ::close(fd);
      return _Failed(Name() + ": cannot be written");
    }
    _buffer.resize(1 << 16);
    std::setvbuf(_file, _buffer.data(), _IOFBF, _buffer.size());
    return true;
  }
  // Set by hand so that _Failed has a fitting error text after 100 taken names.
  errno = EEXIST;
  return _Failed(Name() + ": cannot make a file beside it");
}

bool OutputFile::Write(std::string_view text) {
  // Once a write has failed, later ones are dropped so that _errno keeps the first cause. True
  // means that stdio took the bytes; an error while they leave the buffer may first appear in
  // Finish.
  if (_writeFailed || !_file) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), _file) != text.size()) {
    _writeFailed = true;
    _errno = errno;
  }
  return !_writeFailed;
}

bool OutputFile::_CopyToStandardOutput() {
  const int fd = ::open(_work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    _errno = errno;
    return _Failed(Name() + ": cannot read the new recording back");
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        _errno = errno;
        ok = _Failed(Name() + ": cannot read the new recording back");
      }
      break;
    }
    // write may take fewer bytes than offered: of 65536 read, 20000 may go out first, and the next
    // round sends the remaining 45536 from offset 20000.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t written = ::write(_out, buffer.data() + done, size_t(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        _errno = errno;
        ok = _Failed("standard output: cannot be written");
      } else {
        done += written;
      }
    }
    if (!ok) break;
  }
  ::close(fd);
  return ok;
}

bool OutputFile::Finish() {
  if (_finished) return true;
  if (_kind == Kind::Bytes) {
    if (!_file) return _Failed(Name() + ": cannot be written");
    // The tests of _writeFailed from here on let each step run its course while _errno keeps the
    // error of the first failure.
    if (std::fflush(_file) != 0 && !_writeFailed) {
      _writeFailed = true;
      _errno = errno;
    }
    if (ToStandardOutput()) {
      if (std::fclose(_file) != 0 && !_writeFailed) {
        _writeFailed = true;
        _errno = errno;
      }
      // Cleared even when fclose failed, because the stream is gone either way and the destructor
      // must not close it again.
      _file = nullptr;
      if (_writeFailed) return _Failed("standard output: cannot be written");
      _finished = true;
      return true;
    }
    // The bytes are forced to disk before the rename, so that a crash does not leave the final
    // name on a file whose contents were not yet stored.
    if (!_writeFailed && ::fsync(fileno(_file)) != 0) {
      _writeFailed = true;
      _errno = errno;
    }
    if (std::fclose(_file) != 0 && !_writeFailed) {
      _writeFailed = true;
      _errno = errno;
    }
    _file = nullptr;
    if (_writeFailed) return _Failed(Name() + ": cannot be written");
  } else {
    if (_work.empty()) return _Failed(Name() + ": cannot be written");
    // A journal left beside the new file holds part of it: the file is not whole.
    if (Exists(_work + "-wal") || Exists(_work + "-journal")) {
      // Sets the reason beforehand, so _Failed keeps it and adds no system error text, which would
      // not fit here.
      _reason = Name() + ": cannot be written (the new recording was not closed whole)";
      return _Failed(_reason);
    }
  }
  // Only a recording gets here with standard output as its target; byte output has returned above.
  if (ToStandardOutput()) {
    if (!_CopyToStandardOutput()) return false;
    // Removed here because _finished stops the destructor from doing it.
    RemoveRecording(_work);
    _finished = true;
    return true;
  }
  // With --force, rename replaces the old file in one step, so other processes find either the old
  // file or the new one under that name.
  const int moved = _force ? ::rename(_work.c_str(), _path.c_str()) : RenameNoReplace(_work, _path);
  if (moved != 0) {
    if (errno == EEXIST) return _Refuse(_path + ": appeared while it was written (not overwritten)", 2);
    _errno = errno;
    return _Failed(_path + ": cannot be put in place");
  }
  _finished = true;
  return true;
}
