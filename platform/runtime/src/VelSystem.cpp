// Time, identifiers, the process and its environment, files and folders.
#include "VelSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "VelFiles.h"
#include "VelRuntimeReport.h"
#include "VelTime.h"
#include "VelUuid.h"

// Thin wrappers over POSIX and the C library that turn errno into HRESULTs and null or empty
// arguments into early returns. Files are reached in two ways: VelFOpen, VelFWrite and VelFClose
// work on small integer handles kept in one process-wide table under a mutex, while
// VelOpenForAppending hands out a FILE* of its own for VelFAppend. VelOpenForAppending does not
// create its file, so VelCreatePrivateFile or some other step has to come first.
int VelGetProcessId() { return int(getpid()); }

const char* VelGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

VelTime::VelTime() : _seconds(std::time(nullptr)) {}

// A timeZone of 1 gives UTC and any other value the local zone.
VelUnicodeString VelTime::ConvertToString(const char* format, int timeZone) const {
  if (!format) return VelUnicodeString();
  struct tm parts;
  if (timeZone == 1)
    gmtime_r(&_seconds, &parts);
  else
    localtime_r(&_seconds, &parts);
  char buffer[512];
  // strftime returns 0 when the text and its NUL do not fit in the buffer, so an oversized result
  // comes back as an empty string, not a cut one.
  size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return VelUnicodeString(buffer, n);
}

// Either pointer may be null. The microseconds are the part within the current second, 0 to
// 999999, not a total.
void VelGetCurrentTime(int32_t* seconds, int32_t* microseconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (seconds) *seconds = int32_t(now.tv_sec);
  if (microseconds) *microseconds = int32_t(now.tv_usec);
}

void VelGetCurrentTime(int64_t* seconds, int32_t* microseconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (seconds) *seconds = int64_t(now.tv_sec);
  if (microseconds) *microseconds = int32_t(now.tv_usec);
}

VelUuid::VelUuid() {
  // Every identifier comes from the system's random source, never from a
  // generator seeded once: after fork() the parent and the child would
  // otherwise go on with the same state and make the same identifiers.
  size_t filled = 0;
  // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
  // again for the rest.
  while (filled < sizeof _bytes) {
    const ssize_t got = getrandom(_bytes + filled, sizeof _bytes - filled, 0);
    if (got > 0) filled += size_t(got);
    else if (got < 0 && errno != EINTR)
      VelFatalError("AssertionFailed: getrandom() fails", nullptr, nullptr, nullptr,
                    VEL_RUNTIME_SOURCE(VelSystem), __LINE__);
  }
  // The upper four bits are replaced and the lower four stay random: 0xF3 becomes 0x43. In the
  // next step only the top two bits are fixed, so 0xFF becomes 0xBF.
  _bytes[6] = uint8_t((_bytes[6] & 0x0F) | 0x40);  // version 4
  _bytes[8] = uint8_t((_bytes[8] & 0x3F) | 0x80);  // variant 1
}

void VelUuid::get(uint8_t bytes[16]) const {
  for (int i = 0; i < 16; ++i) bytes[i] = _bytes[i];
}

namespace {

// The open files by handle; handle h is slot h - 1.
struct FileTable {
  // Guards the slots, not the reads and writes on the streams in them.
  std::mutex mutex;
  // A null slot is a closed file. The vector never shrinks, so the handles of files still open
  // keep their meaning.
  std::vector<FILE*> files;
};

FileTable& Files() {
  // Allocated once and never deleted, so destructors of static objects can still use the table
  // while the process exits.
  static FileTable* table = new FileTable();
  return *table;
}

HRESULT FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return E_INVALIDARG;
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

}  // namespace

// On failure the handle is 0, which no open file ever has, because handles start at 1.
HRESULT VelFOpen(const VelUnicodeString& path, const char* mode, uint32_t* handle) {
  if (!handle) return E_INVALIDARG;
  *handle = 0;
  if (!mode || path.IsEmpty()) return E_INVALIDARG;
  // Close-on-exec: a program the process starts must not hold its files open.
  const std::string closing = std::string(mode) + "e";
  FILE* f = std::fopen(path.ConvertToChar(), closing.c_str());
  // errno is read at once, before another library call can change it.
  if (!f) return FromErrno(errno);
  FileTable& table = Files();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (size_t i = 0; i < table.files.size(); ++i) {
    // The lowest free slot is used again: with handles 1 to 3 open, closing 2 makes the next open
    // return 2.
    if (!table.files[i]) {
      table.files[i] = f;
      *handle = uint32_t(i + 1);
      return S_OK;
    }
  }
  table.files.push_back(f);
  *handle = uint32_t(table.files.size());
  return S_OK;
}

HRESULT VelFWrite(uint32_t handle, const void* data, size_t length, size_t* written) {
  if (written) *written = 0;
  FileTable& table = Files();
  FILE* f = nullptr;
  {
    // The lock covers the lookup only, so a slow write does not hold up work on other handles.
    std::lock_guard<std::mutex> lock(table.mutex);
    if (handle == 0 || handle > table.files.size()) return E_INVALIDARG;
    f = table.files[handle - 1];
  }
  if (!f) return E_INVALIDARG;
  if (length == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  // The bytes may still sit in the stream's buffer after S_OK; a later disk error can first show
  // in VelFClose.
  size_t n = std::fwrite(data, 1, length, f);
  if (written) *written = n;
  return n == length ? S_OK : E_FAIL;
}

HRESULT VelFClose(uint32_t handle) {
  FileTable& table = Files();
  FILE* f = nullptr;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    if (handle == 0 || handle > table.files.size() || !table.files[handle - 1]) return E_INVALIDARG;
    f = table.files[handle - 1];
    // The slot is emptied under the lock before the stream is closed, so a second close of the
    // same handle gets E_INVALIDARG. The handle is gone even when fclose() then fails to flush.
    table.files[handle - 1] = nullptr;
  }
  return std::fclose(f) == 0 ? S_OK : E_FAIL;
}

HRESULT VelFAppend(FILE* file, const void* data, size_t length) {
  if (!file) return E_INVALIDARG;
  if (length == 0) return S_OK;
  if (!data) return E_INVALIDARG;
  // Text already buffered in the stream must reach the file first, or it would land after the
  // bytes written directly below.
  if (std::fflush(file) != 0) return E_FAIL;
  // One write(2) on a descriptor opened with O_APPEND places all its bytes
  // at the end at once; stdio would cut a long text into several writes.
  int descriptor = fileno(file);
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // A short write is continued: if 600 of 1000 bytes go out, p moves on by 600 and 400 remain
    // for the next round.
    ssize_t n = ::write(descriptor, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (n == 0) return E_FAIL;
    p += n;
    length -= size_t(n);
  }
  return S_OK;
}

// Creates the last component only, so a missing parent fails. A directory that already exists
// counts as success, also through a symbolic link, since stat() follows it.
HRESULT VelCreateDirectory(const VelUnicodeString& path) {
  if (path.IsEmpty()) return E_INVALIDARG;
  if (mkdir(path.ConvertToChar(), 0777) == 0) return S_OK;
  if (errno == EEXIST) {
    struct stat st;
    if (stat(path.ConvertToChar(), &st) == 0 && S_ISDIR(st.st_mode)) return S_OK;
    return E_FAIL;
  }
  return FromErrno(errno);
}

HRESULT VelCreatePrivateDirectory(const VelUnicodeString& path) {
  if (path.IsEmpty()) return E_INVALIDARG;
  if (mkdir(path.ConvertToChar(), 0700) == 0) return S_OK;
  if (errno != EEXIST) return FromErrno(errno);
  struct stat st;
  // lstat() looks at the link itself, so a symbolic link is refused even when it leads to a
  // directory of this user.
  if (lstat(path.ConvertToChar(), &st) != 0) return FromErrno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return E_ACCESSDENIED;
  return S_OK;
}

HRESULT VelCreatePrivateFile(const VelUnicodeString& path) {
  if (path.IsEmpty()) return E_INVALIDARG;
  const int fd = open(path.ConvertToChar(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes open() fail with ELOOP when the last component is a symbolic link; FromErrno
  // would turn that into a plain E_FAIL.
  if (fd < 0) return errno == ELOOP ? E_ACCESSDENIED : FromErrno(errno);
  // An existing file keeps its mode through open(); make it owner-only too.
  const bool owned = fchmod(fd, 0600) == 0;
  close(fd);
  return owned ? S_OK : E_ACCESSDENIED;
}

// Returns null when the file does not exist, since O_CREAT is not given. O_APPEND sends each write
// to the current end of the file, which VelFAppend relies on.
FILE* VelOpenForAppending(const VelUnicodeString& path) {
  if (path.IsEmpty()) return nullptr;
  const int fd = open(path.ConvertToChar(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "a");
  // Once fdopen() succeeds the stream owns the descriptor and fclose() closes both; only on
  // failure is it closed here.
  if (!file) close(fd);
  return file;
}

VelUnicodeString VelMakePath(const VelUnicodeString& folder, const VelUnicodeString& name) {
  if (folder.IsEmpty()) return name;
  const std::string& f = folder.GetUTF8();
  // Avoids a doubled separator: "logs" and "a.txt" give "logs/a.txt", and so do "logs/" and
  // "a.txt".
  if (f.back() == VEL_PATH_SEPARATOR) return folder + name;
  VelUnicodeString path = folder;
  path += "/";
  path += name;
  return path;
}

// Bit 2 asks for write and bit 4 for read permission, so 6 asks for both and 0 only whether the
// path exists. access() checks with the real user id, not the effective one.
int VelFileAccess(const VelUnicodeString& path, int mode) {
  if (path.IsEmpty()) return -1;
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(path.ConvertToChar(), how) == 0 ? 0 : -1;
}

// Follows symbolic links, and leaves info untouched on failure.
HRESULT VelGetFileInfo(const VelUnicodeString& path, VelFileInfo* info) {
  if (!info || path.IsEmpty()) return E_INVALIDARG;
  struct stat st;
  if (stat(path.ConvertToChar(), &st) != 0) return FromErrno(errno);
  info->mode = uint32_t(st.st_mode);
  info->size = uint64_t(st.st_size);
  info->modified = int64_t(st.st_mtime);
  return S_OK;
}
