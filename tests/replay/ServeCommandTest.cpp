// brannock serve: a recording served over TCP by the tool, and a client
// that speaks only the TCP tube running the recorded session against it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ReplayTestUtil.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelTestFolder.h"

namespace {

// The tool as a child process: its standard input held by the test (the
// tool stops when it ends), its two outputs read back.
class ServeProcess {
 public:
  // Start returns true only once the child has printed a positive port number, so a client may
  // connect as soon as it returns. When it fails after the fork, _pid and the descriptors stay set
  // and the destructor cleans them up.
  bool Start(const std::string& path) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return false;
    _pid = fork();
    if (_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The child must not keep a copy of in[1]. With one open in its own process, its standard
      // input would never reach end of file, and the tool would not stop when the test closes its
      // end.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      const std::string program = std::string(BRANNOCK_BIN_DIR) + "/brannock";
      execl(program.c_str(), "brannock", "serve", path.c_str(), "--port", "0", "--lifetime", "60",
            "--end-with-stdin", static_cast<char*>(nullptr));
      // This is reached only when execl fails. _exit skips the exit handlers and stdio buffers
      // copied from the test process. The parent then reads end of file instead of a port line,
      // and Start returns false.
      _exit(127);
    }
    // These ends belong to the child. If the write ends of the outputs stayed open here, ReadAll
    // would wait forever for an end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    _in = in[1];
    _out = out[0];
    _err = err[0];
    // "PORT <n>", within a bounded time.
    std::string line;
    // A pipe may deliver part of the line or more than the line, so reading goes on until a
    // newline has arrived. The limit of 10000 ms applies to each wait.
    while (line.find('\n') == std::string::npos) {
      pollfd p{_out, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      char c[256];
      const ssize_t n = read(_out, c, sizeof c);
      if (n <= 0) return false;
      line.append(c, size_t(n));
    }
    // Bytes read past the first newline are kept for Finish to extend: "PORT 4711\nab" leaves "ab"
    // here, so Out() never holds the port line.
    _stdout = line.substr(line.find('\n') + 1);
    if (line.compare(0, 5, "PORT ") != 0) return false;
    // atoi starts after the five characters of "PORT " and gives 0 when no digits follow, which
    // the next line turns into a failure.
    port = std::atoi(line.c_str() + 5);
    return port > 0;
  }
  // Ends its input and waits for it; its exit status.
  int Finish() {
    // This has to come before the reads below: the end of its input is what makes the tool stop,
    // and the reads return only when its outputs are closed.
    if (_in >= 0) close(_in);
    _in = -1;
    _stdout += ReadAll(_out);
    _stderr = ReadAll(_err);
    int status = 0;
    waitpid(_pid, &status, 0);
    // The process has been waited for, so its id may be reused by the system. Clearing it keeps
    // the destructor from killing an unrelated process.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // This covers a test that leaves early through an ASSERT. The waitpid after SIGKILL prevents a
  // zombie. After a normal Finish, only the two output descriptors are left to close.
  ~ServeProcess() {
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    for (int fd : {_in, _out, _err})
      if (fd >= 0) close(fd);
  }
  const std::string& Out() const { return _stdout; }
  const std::string& Err() const { return _stderr; }
  int port = 0;

 private:
  static std::string ReadAll(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    return all;
  }
  pid_t _pid = -1;
  int _in = -1, _out = -1, _err = -1;
  std::string _stdout, _stderr;
};

// A factory with no recording manager behind it, so whatever Exchange receives through it came
// over the tube. Only CreateTube does work; the other overrides satisfy the interface and return
// S_FALSE, a success code.
struct TcpTubes : VelIOmyTubeFactory {
  HRESULT CreateTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override {
    return VelComSidlCreateStreamTube(parameters, tube);
  }
  void AddLogInfos(const char*, const char*, VelListValVelUnicodeString&) override {}
  HRESULT ResetIDs() override { return S_FALSE; }
  HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter*) override { return S_FALSE; }
  HRESULT StartForceRecording(const VelUnicodeString&) override { return S_FALSE; }
  HRESULT StopForceRecording() override { return S_FALSE; }
};

TEST(ServeCommand, ARecordedSessionRunsAgainstTheTool) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  ASSERT_TRUE(VelWriteWholeFile(path, ""));
  const VelComSidlMessage first = SessionQuery("alice", "K7", {"select part", " where id > 3"});
  const VelComSidlMessage second = {VelComSidlItem::Int(5), VelComSidlItem::String("bom")};
  {
    // Both references end with this block, before the tool is started on the same file.
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionRecordingManager", path));
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    Parameters p;
    p.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
    // The expected answer of the loopback exchange is the query itself, so each recorded answer
    // can be told apart by its content.
    ASSERT_EQ(Exchange(factory.get(), p.Get(), first, first).items, LinesOf(first));
    p.Set("SidlProcessorClass", "Q");
    ASSERT_EQ(Exchange(factory.get(), p.Get(), second, second).items, LinesOf(second));
  }

  ServeProcess serve;
  ASSERT_TRUE(serve.Start(path));
  TcpTubes tubes;
  Parameters tcp;
  tcp.Set("SidlTubeKind", "tcp")
      .Set("SidlPort", std::to_string(serve.port))
      .Set("SidlTimeout", "5000");
  // Only the first two arguments differ from the recorded query, and it must still match. The
  // expected lines are those of first, so a mere echo of what was sent would not pass.
  const VelComSidlMessage renewed = SessionQuery("bob", "K9", {"select part", " where id > 3"});
  EXPECT_EQ(Exchange(&tubes, tcp.Get(), renewed, renewed).items,
            LinesOf(first));  // the recorded answer
  const VelComSidlMessage changed = {VelComSidlItem::Int(5), VelComSidlItem::String("bill")};
  Seen refused = Exchange(&tubes, tcp.Get(), changed, changed);
  // A refusal may show at any stage: the query fails, the answer fails, nothing comes back, or the
  // first item is "fail". The test for empty comes before items[0] so that the index is valid.
  EXPECT_TRUE(FAILED(refused.query) || FAILED(refused.answer) || refused.items.empty() ||
              refused.items[0] == "fail");
  // A refused query must not use up the recorded exchange: the same one is still answered when the
  // right message follows.
  EXPECT_EQ(Exchange(&tubes, tcp.Get(), second, second).items, LinesOf(second));

  // Finish has to run before Out() and Err() are read, because it collects the remaining output.
  // The two answered queries are renewed and second; the refused one is changed.
  EXPECT_EQ(serve.Finish(), 1);  // a query was refused
  EXPECT_NE(serve.Out().find("answered 2 queries from the recording, refused 1"), std::string::npos)
      << serve.Out();
  // Items are counted from 1: item 1 is the equal integer 5, item 2 is the string that differs.
  EXPECT_NE(serve.Err().find(
                "brannock: query 2 matches no recorded exchange; the next one, 0002_Q, "
                "differs at item 2: recorded string 3 bytes \"bom\", sent string 4 bytes \"bill\""),
            std::string::npos)
      << serve.Err();
}

TEST(ServeCommand, AFileThatIsNoRecordingIsOneErrorLine) {
  VelTestFolder folder;
  const std::string path = folder.File("notes.txt");
  ASSERT_TRUE(VelWriteWholeFile(path, "not a recording\n"));
  const std::string command =
      std::string(BRANNOCK_BIN_DIR) + "/brannock serve '" + path + "' --lifetime 5 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code, so it is decoded first. A child ended by a
  // signal becomes -1 and cannot pass for a real code.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(out.find("PORT"), std::string::npos);
  // The command joins standard error to the pipe, so this count covers both outputs.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("brannock: " + path), std::string::npos) << out;
}

}  // namespace

namespace {

// brannock demo records through the recording manager and replays through
// the replaying manager with the server stopped.
TEST(DemoCommand, RecordsThroughTheManagerAndReplaysWithNoServer) {
  VelTestFolder folder;
  const std::string path = folder.File("demo.vst");
  const std::string command = std::string(BRANNOCK_BIN_DIR) + "/brannock demo '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << out;
  EXPECT_NE(out.find("recorded 5 exchanges into"), std::string::npos) << out;
  EXPECT_NE(out.find("replayed 5 of 5 exchanges: every answer came from the recording"),
            std::string::npos)
      << out;
  // The demo also sends a query that does not match and shows its E_FAIL. That is part of a
  // successful run, so the exit status checked above is still 0.
  EXPECT_NE(out.find("gets E_FAIL:\n  query 1 of processor class \"QueryProcessor\" matches no "
                     "recorded exchange; the next one, 0001_QueryProcessor, differs at item 5"),
            std::string::npos)
      << out;
  // The first query in full (forced), the second condensed (the setting).
  EXPECT_NE(out.find("\"Crunch!SELECT id FROM part WHERE name LI"), std::string::npos) << out;
}

}  // namespace
