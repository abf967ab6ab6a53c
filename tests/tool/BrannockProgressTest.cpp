// Progress of long work shows on standard error when it is a terminal,
// and never when it is a pipe.
#include <gtest/gtest.h>
#include <pty.h>

#include "ToolTestSupport.h"

namespace {

// Runs brannock with `arguments` on a pseudo-terminal (standard output and
// standard error both); everything it wrote there, and its exit status.
ToolRun InTerminal(const std::vector<std::string>& arguments) {
  ToolRun run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    const std::string program = std::string(BRANNOCK_BIN_DIR) + "/brannock";
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    // The child's end closes when it exits: EIO or 0 ends the reading.
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.out.append(buffer, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(BrannockProgress, OnATerminalOnly) {
  VelTestFolder folder;
  const std::string path = folder.File("p.vst");
  std::vector<NamedStream> streams;
  for (int i = 0; i < 20; ++i) streams.push_back({"000" + std::to_string(i) + "_P_Output", RecordBytes().Int(i).End()});
  ASSERT_TRUE(MakeRecording(path, streams));
  for (const char* command : {"verify", "export", "stats", "ls"}) {
    const ToolRun terminal = InTerminal({command, path});
    EXPECT_EQ(terminal.status, 0) << command << terminal.out;
    EXPECT_NE(terminal.out.find(std::string("\rbrannock ") + command + ": "), std::string::npos)
        << command << terminal.out;
    // The line is cleared before the results go on.
    EXPECT_NE(terminal.out.find("\r\x1b[K"), std::string::npos) << command;
    const ToolRun pipe = Brannock({command, path});
    EXPECT_EQ(pipe.status, 0);
    EXPECT_EQ(pipe.err, "") << command;
    EXPECT_EQ(pipe.out.find('\r'), std::string::npos) << command;
    EXPECT_EQ(pipe.out.find('\x1b'), std::string::npos) << command;
  }
}

}  // namespace
