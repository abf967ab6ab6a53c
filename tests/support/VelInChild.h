// Test support: runs `work` in a forked child process and answers the bytes
// it made, carried back through a pipe; "<fail>" when the child could not
// make them (work answered false) or did not end well. For what must be seen
// from another process: a second connection to a storage file, a fresh
// process-wide state.
#ifndef VelInChild_h
#define VelInChild_h

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

inline std::string VelInChild(const std::function<bool(std::string& bytes)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "<fail>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string bytes;
    const bool made = work(bytes);
    _exit(made && write(fds[1], bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<fail>";
  return bytes;
}

#endif
