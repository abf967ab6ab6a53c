// Starting the audit log child program.
#include "AuditChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

// Runs the child program with a rebuilt environment and its standard output on a pipe, reads that
// pipe to its end, then waits for the exit code. Reading comes before waiting because a child that
// fills the pipe would otherwise block forever. A separate helper lists a folder's files in sorted
// order.
extern char** environ;

namespace {

// The "=" is part of each name, so VelTemp=/x matches but VelTempDir=/x does not.
bool IsAuditSetting(const char* entry) {
  static const char* const kNames[] = {"VelTemp=", "DEACTIVATE_PERFO_LOGS=", "BRANNOCK_XML_TRACES="};
  for (const char* name : kNames)
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace

AuditChildRun RunAuditChild(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& settings) {
  AuditChildRun run;
  std::vector<std::string> environment;
  // A setting the test leaves out is therefore absent in the child, not merely empty.
  for (char** e = environ; *e; ++e)
    if (!IsAuditSetting(*e)) environment.emplace_back(*e);
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);

  const std::string program = std::string(BRANNOCK_BIN_DIR) + "/audit_log_child";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings, so neither vector of strings may change before the
  // spawn.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept this write end open, the read loop would never see the end of the
  // output.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return run;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.pid = int(pid);
  // A child ended by a signal keeps the exit code -1.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, and tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
