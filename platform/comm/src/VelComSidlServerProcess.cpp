// Starting and stopping the server program as a child process.
#include "VelComSidlServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "VelComSidlSocket.h"

std::string VelComSidlServerProcess::ProgramBeside(const std::string& dir) {
  std::string folder = dir;
  if (folder.empty()) {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "brannock-server";
    folder.assign(path, size_t(n));
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  }
  return folder + "/brannock-server";
}

HRESULT VelComSidlServerProcess::Start(const std::string& program, int timeoutMs,
                                       int lifetimeSeconds) {
  Stop();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return E_FAIL;
  int watchFds[2];
  if (::pipe2(watchFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return E_FAIL;
  }
  const std::string lifetime = std::to_string(lifetimeSeconds > 0 ? lifetimeSeconds : 600);
  pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {pipeFds[0], pipeFds[1], watchFds[0], watchFds[1]}) ::close(fd);
    return E_FAIL;
  }
  if (pid == 0) {
    // dup2 leaves the new descriptors open across exec; every other one of
    // the pipes closes there.
    ::dup2(pipeFds[1], 1);
    ::dup2(watchFds[0], 0);
    // A pipe that already sat on 0 or 1 (this process had them closed):
    // dup2 then did nothing, so it must be kept open by hand.
    if (watchFds[0] == 0) ::fcntl(0, F_SETFD, 0);
    if (pipeFds[1] == 1) ::fcntl(1, F_SETFD, 0);
    const char* argv[] = {program.c_str(), "--port",         "0", "--lifetime",
                          lifetime.c_str(), "--end-with-stdin", nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ::close(watchFds[0]);
  _watch = watchFds[1];
  _pid = pid;

  // Read the announcement line, bounded in time and in length.
  std::string line;
  const VelComSidlDeadline deadline = VelComSidlDeadlineIn(timeoutMs);
  while (line.find('\n') == std::string::npos && line.size() < 64) {
    int left = VelComSidlMillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char buffer[64];
    ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, size_t(n));
  }
  ::close(pipeFds[0]);
  int port = 0;
  if (std::sscanf(line.c_str(), "PORT %d", &port) != 1 || port <= 0 || port > 65535) {
    Stop();
    return E_FAIL;
  }
  _port = port;
  return S_OK;
}

void VelComSidlServerProcess::Stop() {
  if (_watch >= 0) ::close(_watch);
  _watch = -1;
  if (_pid <= 0) return;
  ::kill(_pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {  // up to 5 s
    pid_t r = ::waitpid(_pid, &status, WNOHANG);
    ended = r == _pid || r < 0;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, &status, 0);
  }
  _pid = -1;
  _port = 0;
}
