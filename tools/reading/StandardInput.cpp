// Standard input as a file that can be opened by name.
#include "StandardInput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The copy of standard input, removed at the end of the process.
char copyName[4096] = "";

void RemoveCopy() {
  if (copyName[0]) ::unlink(copyName);
}

struct CopyRemover {
  ~CopyRemover() { RemoveCopy(); }
};

void RemoveCopyAndStop(int signal) {
  RemoveCopy();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// A signal that ends the process removes the copy first (unless the
// command handles the signal itself, and then ends normally).
void RemoveOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) ::signal(signal, RemoveCopyAndStop);
  }
}

// Copies standard input into a new temporary file; its path, or "" with `reason`.
std::string CopyStandardInput(std::string* reason) {
  static CopyRemover remover;
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/brannock-input-XXXXXX";
  if (name.size() >= sizeof copyName) name = "/tmp/brannock-input-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *reason = std::string("cannot make a temporary file for it (") + std::strerror(errno) + ")";
    return std::string();
  }
  std::memcpy(copyName, name.c_str(), name.size() + 1);
  RemoveOnSignals();
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::string("cannot be read (") + std::strerror(errno) + ")";
      ::close(fd);
      return std::string();
    }
    if (n == 0) {
      if (::close(fd) != 0) {
        *reason = std::string("cannot be copied into a temporary file (") + std::strerror(errno) + ")";
        return std::string();
      }
      return name;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = ::write(fd, buffer.data() + done, size_t(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        *reason = std::string("cannot be copied into a temporary file (") + std::strerror(errno) + ")";
        ::close(fd);
        return std::string();
      }
      done += written;
    }
  }
}

}  // namespace

std::string InputPath(const std::string& path, std::string* reason) {
  if (path != "-") return path;
  static std::string made;
  static std::string failure;
  if (made.empty() && failure.empty()) {
    struct stat in;
    if (::fstat(STDIN_FILENO, &in) != 0) {
      failure = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (S_ISREG(in.st_mode)) {
      made = "/proc/self/fd/0";
    } else {
      made = CopyStandardInput(&failure);
    }
  }
  if (made.empty() && reason) *reason = failure;
  return made;
}
