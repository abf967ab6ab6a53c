// Pieces of work in child processes, their outputs passed on in order.
#include "FileRunner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace {

// A file with no name, removed when its last descriptor closes.
int TempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/brannock-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

bool gInChild = false;

// Where the last whole line of `fd` ends (0 when there is none).
off_t WholeLines(int fd) {
  char buffer[64 * 1024];
  off_t end = ::lseek(fd, 0, SEEK_END);
  while (end > 0) {
    const off_t from = std::max<off_t>(0, end - off_t(sizeof buffer));
    const ssize_t n = ::pread(fd, buffer, size_t(end - from), from);
    if (n <= 0) return 0;
    const void* feed = ::memrchr(buffer, '\n', size_t(n));
    if (feed) return from + (static_cast<const char*>(feed) - buffer) + 1;
    end = from;
  }
  return 0;
}

// What `fd` holds from its start (up to `limit` bytes), to `out` (or `output`).
void CopyOut(int fd, FILE* out, const FileRunner::Output& output = nullptr, off_t limit = -1) {
  char buffer[64 * 1024];
  off_t at = 0;
  for (;;) {
    const size_t want = limit < 0 ? sizeof buffer : size_t(std::min<off_t>(sizeof buffer, limit - at));
    if (want == 0) break;
    const ssize_t n = ::pread(fd, buffer, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output) output(buffer, size_t(n));
    else std::fwrite(buffer, 1, size_t(n), out);
    at += n;
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    at += n;
  }
  return text;
}

// One piece running or finished, its outputs kept.
struct Piece {
  pid_t pid = -1;
  int out = -1, err = -1, summary = -1;
  bool finished = false;
  int status = 0;
};

void Close(Piece& p) {
  for (int fd : {p.out, p.err, p.summary})
    if (fd >= 0) ::close(fd);
  p.out = p.err = p.summary = -1;
}

}  // namespace

unsigned FileRunner::Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 1;
}

bool FileRunner::InChild() { return gInChild; }

void FileRunner::Run(size_t count, unsigned jobs, const Work& work, const Done& done, const Output& output) {
  if (jobs == 0) jobs = Cores();
  if (jobs == 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      std::string summary;
      const int status = work(i, summary);
      done(i, status, summary);
    }
    return;
  }
  // Pieces finished ahead of their turn wait with their outputs; so that
  // their files stay few, no piece starts more than this far ahead.
  const size_t ahead = size_t(jobs) * 4;
  const pid_t parent = ::getpid();
  std::map<size_t, Piece> pieces;   // started, not yet passed on
  std::map<pid_t, size_t> running;  // pid -> index
  size_t next = 0, head = 0;
  while (head < count) {
    while (running.size() < jobs && next < count && next < head + ahead) {
      Piece p;
      p.out = TempFile();
      p.err = TempFile();
      p.summary = TempFile();
      std::fflush(stdout);
      std::fflush(stderr);
      if (p.out >= 0 && p.err >= 0 && p.summary >= 0) p.pid = ::fork();
      if (p.pid == 0) {
        gInChild = true;
        // A piece whose tool is gone (its output closed, say) has no one to read it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        ::dup2(p.out, STDOUT_FILENO);
        ::dup2(p.err, STDERR_FILENO);
        std::string summary;
        const int status = work(next, summary);
        std::fflush(stdout);
        std::fflush(stderr);
        WriteAll(p.summary, summary.data(), summary.size());
        ::_exit(status & 0xff);
      }
      if (p.pid < 0) {
        // No process (or no temporary file) to be had: once every piece
        // before it is passed on, this one runs here.
        Close(p);
        if (next != head) break;
        std::string summary;
        const int status = work(next, summary);
        std::fflush(stdout);
        done(next, status, summary);
        ++next;
        ++head;
        continue;
      }
      running[p.pid] = next;
      pieces[next] = p;
      ++next;
    }
    // Pass on every piece whose turn has come.
    while (head < count && pieces.count(head) && pieces[head].finished) {
      Piece& p = pieces[head];
      std::fflush(stdout);
      // A piece that died may have stopped in the middle of a line: only its whole lines go on.
      if (p.out >= 0) CopyOut(p.out, stdout, output, p.status < 0 ? WholeLines(p.out) : -1);
      std::fflush(stdout);
      if (p.err >= 0) CopyOut(p.err, stderr);
      std::fflush(stderr);
      const std::string summary = p.summary >= 0 ? ReadAll(p.summary) : std::string();
      const int status = p.status;
      Close(p);
      pieces.erase(head);
      done(head, status, summary);
      ++head;
    }
    if (head >= count || running.empty()) continue;
    int raw = 0;
    const pid_t pid = ::waitpid(-1, &raw, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      // No child left to wait for: whatever is still marked running is lost.
      for (auto& [id, index] : running) {
        pieces[index].finished = true;
        pieces[index].status = -1;
      }
      running.clear();
      continue;
    }
    auto found = running.find(pid);
    if (found == running.end()) continue;
    Piece& p = pieces[found->second];
    p.finished = true;
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    running.erase(found);
  }
}
