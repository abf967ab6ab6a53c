// A fresh process for the audit log tests: the logging switch is read when
// the library is loaded and the audit file is fixed once per process, so
// what depends on them is seen in processes started for the purpose.
//
//   audit_log_child records            a few records through one manager
//   audit_log_child late-switch        sets DEACTIVATE_PERFO_LOGS, then logs
//   audit_log_child two-managers       two managers appending in turn
//   audit_log_child lines T N [fork]   T threads build their first managers at
//                                      once and write N lines each; with fork,
//                                      a manager is built first and two
//                                      processes run T threads each
//   audit_log_child inherited          whether a program the process starts
//                                      would inherit the open audit file
//
// Prints "file=1" or "file=0" (whether the first manager holds the log);
// exits 0 when everything ran, 2 on bad arguments.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AuditLogLines.h"
#include "VelListValVelUnicodeString.h"
#include "VelOmyAuditLogMgt.h"
#include "VelOmyLogInfos.h"

namespace {

void Log(VelOmyAuditLogMgt& manager, const char* theme, const char* operation,
         std::vector<std::string> items) {
  VelListValVelUnicodeString list;
  for (const std::string& item : items) list.Append(VelUnicodeString(item));
  VelOmyLogInfos infos(theme, operation, list, nullptr);
  manager.AddLogInfo(infos);
}

void PrintHasFile(const VelOmyAuditLogMgt& manager) {
  std::printf("file=%d\n", manager.HasFile() ? 1 : 0);
  std::fflush(stdout);
}

int Records() {
  VelOmyAuditLogMgt manager;
  PrintHasFile(manager);
  Log(manager, "Perfo", "Open", {"A", "B"});
  Log(manager, "Perfo2", "Skipped", {"A", "B"});
  Log(manager, "Other", "Skipped", {"Them=Perfo", "Them=Perfo"});
  Log(manager, "Perfo", "Dummy", {"DUMMY", "abc", "C", "D"});
  Log(manager, "Perfo", "Format", {"F", "%s%n%d"});
  Log(manager, "Perfo", "Break", {"Note", "two\nlines\r\n"});
  Log(manager, "Perfo", "Command", {"PLMCommandEnd", "12.5"});
  VelOmyLogInfos text(VelUnicodeString("Them=Perfo;Time=T;Operation=Text;Z=z"));
  manager.AddLogInfo(text);
  return 0;
}

int LateSwitch() {
  setenv("DEACTIVATE_PERFO_LOGS", "1", 1);
  VelOmyAuditLogMgt manager;
  PrintHasFile(manager);
  Log(manager, "Perfo", "Late", {"A", "B"});
  return 0;
}

int TwoManagers() {
  auto first = std::make_unique<VelOmyAuditLogMgt>();
  PrintHasFile(*first);
  Log(*first, "Perfo", "First", {"N", "1"});
  VelOmyAuditLogMgt second;
  Log(second, "Perfo", "Second", {"N", "2"});
  Log(*first, "Perfo", "First", {"N", "3"});
  first.reset();
  Log(second, "Perfo", "Second", {"N", "4"});
  return 0;
}

// T threads, each with its own manager, N lines each.
void RunWriters(int threads, int lines, int process) {
  std::barrier start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      VelOmyAuditLogMgt manager;
      for (int n = 0; n < lines; ++n) {
        VelListValVelUnicodeString items = AuditLogLineItems(process, t, n);
        VelOmyLogInfos infos("Perfo", "Write", items, nullptr);
        manager.AddLogInfo(infos);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

int Lines(int threads, int lines, bool fork) {
  if (!fork) {
    RunWriters(threads, lines, 0);
    VelOmyAuditLogMgt manager;
    PrintHasFile(manager);
    return 0;
  }
  // The file is fixed before the fork: both processes append to it.
  VelOmyAuditLogMgt manager;
  PrintHasFile(manager);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  RunWriters(threads, lines, child == 0 ? 1 : 0);
  if (child == 0) _exit(0);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// Prints "inherited=N": how many descriptors open on a file of the audit
// folder would stay open across exec.
int Inherited() {
  VelOmyAuditLogMgt manager;
  PrintHasFile(manager);
  int inherited = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return 1;
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (!std::strstr(target, "/AuditOrb/")) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ++inherited;
  }
  ::closedir(fds);
  std::printf("inherited=%d\n", inherited);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "records") return Records();
  if (mode == "late-switch") return LateSwitch();
  if (mode == "two-managers") return TwoManagers();
  if (mode == "inherited") return Inherited();
  if (mode == "lines" && (argc == 4 || argc == 5)) {
    const int threads = std::atoi(argv[2]);
    const int lines = std::atoi(argv[3]);
    if (threads < 1 || lines < 0) return 2;
    return Lines(threads, lines, argc == 5 && std::strcmp(argv[4], "fork") == 0);
  }
  return 2;
}
