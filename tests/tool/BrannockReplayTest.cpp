// brannock replay: a recorded session sent again to a live server (the
// server program, `brannock serve`, or a server of the test's own), its
// answers compared with the recorded ones: equal, changed, noisy, ignored,
// and the outputs it writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ToolTestSupport.h"
#include "VelComSidlTcpServer.h"

namespace {

// A server program of the build as a child: its standard input held here
// (it stops when that ends), its port read from "PORT <n>".
class ServerChild {
 public:
  // `arguments` after the program, "--port 0 --lifetime 60 --end-with-stdin" added.
  bool Start(const std::string& program, std::vector<std::string> arguments) {
    // These go after the caller's own arguments, so "serve" and its file stay first on the command
    // line. With port 0 the system picks a free port, which is why the port has to be read back
    // from the child.
    for (const char* a : {"--port", "0", "--lifetime", "60", "--end-with-stdin"}) arguments.push_back(a);
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input pipe; holding
    // that end, it would never see its input end. The copies that dup2 makes on 0 and 1 do not
    // carry the flag and stay open across execv.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    _pid = fork();
    if (_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::vector<char*> argv;
      const std::string path = std::string(BRANNOCK_BIN_DIR) + "/" + program;
      argv.push_back(const_cast<char*>(path.c_str()));
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      // Reached only when execv failed. The exit closes the child's end of the output pipe, so the
      // parent's read returns 0 and Start returns false. _exit also leaves the copied stdio
      // buffers and exit handlers of the test process alone.
      _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1], the read below would not see the
    // end of the output when the child dies, and Start would sit out the whole poll timeout
    // instead.
    close(in[0]);
    close(out[1]);
    _in = in[1];
    _out = out[0];
    std::string line;
    // The line may arrive in pieces, so chunks are gathered until a newline or 64 bytes. The ten
    // seconds are allowed for each chunk, not for the whole line.
    while (line.find('\n') == std::string::npos && line.size() < 64) {
      pollfd p{_out, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      char c[64];
      const ssize_t n = read(_out, c, sizeof c);
      if (n <= 0) return false;
      line.append(c, size_t(n));
    }
    // For "PORT 4711\n" the number is read from offset 5 and atoi stops at the newline, giving
    // 4711. Text that is not a number gives 0, which the return below turns into a failed start.
    if (line.compare(0, 5, "PORT ") != 0) return false;
    port = std::atoi(line.c_str() + 5);
    return port > 0;
  }
  ~ServerChild() {
    // This has to come before the wait: the child was started with --end-with-stdin, and closing
    // the only write end is what tells it to stop.
    if (_in >= 0) close(_in);  // it ends with its input
    if (_pid > 0) {
      int status = 0;
      // Up to 1000 rounds of at most 10 ms, about ten seconds in all. Output still arriving is
      // read and dropped meanwhile, so that a child writing into a full pipe is not stuck there
      // and can get to its exit.
      for (int i = 0; i < 1000 && waitpid(_pid, &status, WNOHANG) == 0; ++i) {
        pollfd p{_out, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
          char c[256];
          if (read(_out, c, sizeof c) <= 0) continue;
        }
      }
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
  int port = 0;

 private:
  pid_t _pid = -1;
  int _in = -1, _out = -1;
};

// A query behind a session header holding a secret, and its echo answer.
std::string Query(int n, const std::string& secret, const std::string& text) {
  // Seven items, counted from 1 as the tool reports them: two ints, the user, the secret, `n` as
  // item 5, `text` as item 6, and a binary of two bytes plus `text` as item 7. Tests patch the
  // bytes at fixed offsets, so a change of an item or its length here moves them all.
  return RecordBytes().Int(1).Int(2).String("user=alice").String("scrKey=" + secret).Int(n).String(text)
      .Binary(std::string("\x00\x01", 2) + text).End();
}

// A session of three exchanges of class P whose answers are the echoes of
// their queries, with `change` applied to the answer of exchange 2.
std::vector<NamedStream> Session(const std::string& answer2 = Query(2, "7", "part 2")) {
  // The _Output stream of an exchange is its query and the _Input stream its answer. Exchanges 1
  // and 2 are of class P and exchange 3 of class Q, so the class part of --ignore can be told
  // apart. Tests also rely on the positions: index 2 is the query of exchange 2 and index 3 its
  // answer.
  return {{"0001_P_Output", Query(1, "7", "part 1")}, {"0001_P_Input", Query(1, "7", "part 1")},
          {"0002_P_Output", Query(2, "7", "part 2")}, {"0002_P_Input", answer2},
          {"0003_Q_Output", Query(3, "7", "part 3")}, {"0003_Q_Input", Query(3, "7", "part 3")}};
}

ToolRun Replay(const std::string& file, const std::string& server, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"replay", file, "--server", server};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return Brannock(arguments);
}

// The servers a recorded session runs against: the server program (an
// echo) and `brannock serve` of the session as recorded.
enum class Live { ServerProgram, Serve };

// Both servers must give the same answers for these tests to hold. They do because the recorded
// answers are echoes of their queries: one server echoes what it gets, the other looks it up in
// the recording.
class BrannockReplay : public testing::TestWithParam<Live> {
 protected:
  void SetUp() override {
    path = folder.File("session.vst");
    ASSERT_TRUE(MakeRecording(path, Session()));
    // ASSERT_TRUE expands to an if/else of its own, but googletest guards it so that this else
    // still belongs to the if written here. A failed assertion in SetUp keeps the test body from
    // running.
    if (GetParam() == Live::ServerProgram) ASSERT_TRUE(server.Start("brannock-server", {}));
    else ASSERT_TRUE(server.Start("brannock", {"serve", path}));
  }
  // Declared before `server` and so destroyed after it: the child that serves a file of this
  // folder has been stopped by the time the folder object goes.
  VelTestFolder folder;
  std::string path;
  ServerChild server;
};

TEST_P(BrannockReplay, TheRecordedSessionAnswersTheSame) {
  ToolRun run = Replay(path, server.Address());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "replayed 3 exchanges against " + server.Address() + ": every answer is equal\n");
  EXPECT_EQ(run.err, "");
  // Run again, and again to learn the noise: there is none.
  ToolRun again = Replay(path, server.Address(), {"--learn-noise", "2", "--json"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  // The text runs from the equal flag through the empty noise list, so it pins both at once: two
  // learning runs against a steady server must not mark an item as noise.
  EXPECT_NE(again.out.find("\"equal\":true,\"noise\":[],"), std::string::npos) << again.out;
}

// How a recording differs from what the server answers, and what is said.
struct ChangeCase {
  // Also the file name of the case's recording, so it must be unique in the table and hold no
  // slash.
  const char* name;
  std::string answer2;             // the recorded answer of exchange 2
  std::vector<std::string> options;
  int status;
  // Compared as a prefix, so a row may give just the start of the line. An empty string matches
  // whatever is printed, which leaves the exit status as the check of the ignored rows.
  const char* line;                // the first line, "" for none
};

TEST_P(BrannockReplay, AChangedAnswerItemIsNamed) {
  // Offsets into the bytes of Query: after one leading byte an int takes 5 bytes and a string 3
  // plus its text, so 1 + 5 + 5 + 13 + 11 = 35 is where item 5 starts. Its value is at 36 to 39,
  // the text of item 6 at 43 to 48, and the tag of item 7 at 49. A replacement text must be 6
  // bytes long, because the length stored before it is not changed. In the masked row both sides
  // print alike although they differ: the real values are compared and only the printing hides
  // them.
  const ChangeCase cases[] = {
      {"a changed string", Query(2, "7", "part 2").replace(43, 6, "part 9"), {}, 1,
       "0002_P: item 6: recorded string \"part 9\", live string \"part 2\"\n"},
      {"ignored by class and item", Query(2, "7", "part 2").replace(43, 6, "part 9"), {"--ignore", "P:6"}, 0, ""},
      {"ignored for any class", Query(2, "7", "part 2").replace(43, 6, "part 9"), {"--ignore", "*:6"}, 0, ""},
      {"another class ignored", Query(2, "7", "part 2").replace(43, 6, "part 9"), {"--ignore", "Q:6"}, 1,
       "0002_P: item 6"},
      {"a secret masked", Query(2, "8", "part 2"), {}, 1,
       "0002_P: item 4: recorded string \"scrKey=****\", live string \"scrKey=****\"\n"},
      {"a secret shown", Query(2, "8", "part 2"), {"--show-secrets"}, 1,
       "0002_P: item 4: recorded string \"scrKey=8\", live string \"scrKey=7\"\n"},
      {"an item fewer recorded", RecordBytes().Int(1).Int(2).String("user=alice").String("scrKey=7").Int(2)
                                     .String("part 2").End(), {}, 1,
       "0002_P: item 7: recorded (end of the answer after 6 items), live binary 8 bytes"},
      {"a line break shown escaped", Query(2, "7", "part 2").replace(43, 6, "pa\n\x1b[J"), {}, 1,
       "0002_P: item 6: recorded string \"pa\\n\\x1b[J\", live string \"part 2\""},
      {"a recorded answer damaged", Query(2, "7", "part 2").replace(49, 1, "\x32"), {}, 1,
       "0002_P: item 7: recorded (end of the answer after 6 items), live binary 8 bytes  00 01 70 61 72 74 "
       "20 32 \"..part 2\"; the recorded answer damaged: unknown item tag 0x32 at offset 49\n"},
  };
  for (const ChangeCase& c : cases) {
    const std::string changed = folder.File(std::string(c.name) + ".vst");
    // Only the recorded answer of exchange 2 differs from the session the server was started with.
    // The queries are unchanged, so `brannock serve` still finds them and the live side is the
    // original answer.
    ASSERT_TRUE(MakeRecording(changed, Session(c.answer2))) << c.name;
    std::vector<std::string> options = c.options;
    ToolRun run = Replay(changed, server.Address(), options);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.compare(0, strlen(c.line), c.line), 0) << c.name << "\n" << run.out;
    if (c.status == 1) {
      // Pins that the change stays within its exchange: of the three, the other two must still
      // count as equal.
      EXPECT_NE(run.out.find(": 1 differs, 2 equal"), std::string::npos) << c.name << run.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, BrannockReplay, testing::Values(Live::ServerProgram, Live::Serve),
                         [](const testing::TestParamInfo<Live>& info) {
                           // The returned text becomes the end of the test's name, where
                           // googletest accepts letters, digits and underscores and wants each
                           // name to be unique.
                           return info.param == Live::ServerProgram ? std::string("ServerProgram")
                                                                    : std::string("Serve");
                         });

// A server of the test's own that puts its clock (a tick count, new for every answer) into
// item 6 of its answers, as a server puts the time or a session id.
class ClockServer {
 public:
  ClockServer() {
    VelComSidlTcpServer::Options options;
    options.lifetimeMs = 60000;
    options.answer = [this](const VelComSidlMessage& query, VelComSidlMessage& answer) {
      answer = query;
      // Index 5 is item 6 in the tool's counting from 1. The counter goes up with each such answer
      // ("1 ticks", "2 ticks"), so two runs cannot get the same value; a query of fewer than six
      // items is echoed as it is.
      if (answer.size() > 5) answer[5] = VelComSidlItem::String(std::to_string(++_ticks) + " ticks");
      return S_OK;
    };
    // Kept in a member because the serving thread goes on using the options after this
    // constructor, and its local copy, are gone.
    _options = options;
    // Listening starts here and not in the thread, so the port is settled before Address can be
    // called. If Listen fails no thread is started, which is why the destructor asks joinable
    // first.
    if (_server.Listen(0) == S_OK) _thread = std::thread([this] { _server.Serve(_options); });
  }
  ~ClockServer() {
    // Stop comes before join, which would otherwise wait for Serve to run out its lifetime. The
    // join is needed before the members go: the thread uses them, and destroying a std::thread
    // that is still joinable ends the program.
    _server.Stop();
    if (_thread.joinable()) _thread.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(_server.Port()); }

 private:
  std::atomic<long> _ticks{0};
  VelComSidlTcpServer::Options _options;
  VelComSidlTcpServer _server;
  std::thread _thread;
};

TEST(BrannockReplayNoise, ItemsThatChangeFromRunToRunAreLearnedAndLeftOut) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  ASSERT_TRUE(MakeRecording(path, Session()));
  ClockServer server;
  // Without learning, the time is a difference in every exchange.
  ToolRun plain = Replay(path, server.Address());
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_NE(plain.out.find("3 differ, 0 equal"), std::string::npos) << plain.out;
  // One learning run is enough for a value that is new in every answer, and more runs do not raise
  // the count: it stays at three, item 6 of each of the three exchanges.
  for (const char* runs : {"1", "3"}) {
    ToolRun learned = Replay(path, server.Address(), {"--learn-noise", runs});
    EXPECT_EQ(learned.status, 0) << runs << "\n" << learned.out << learned.err;
    EXPECT_NE(learned.out.find("every answer is equal (3 differing items ignored or noise)"), std::string::npos)
        << learned.out;
  }
  ToolRun json = Replay(path, server.Address(), {"--learn-noise", "2", "--json"});
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"format\":1"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"noise\":[{\"exchange\":\"0001_P\",\"item\":6},{\"exchange\":\"0002_P\",\"item\":6},"
                          "{\"exchange\":\"0003_Q\",\"item\":6}]"),
            std::string::npos)
      << json.out;
  // What is stable is still compared: a changed item elsewhere is found.
  const std::string changed = folder.File("changed.vst");
  // Overwrites the value of item 5, at offsets 36 to 39, with a little-endian 5 where the query
  // and so the live answer have 2. The explicit length 4 is needed because the bytes contain
  // zeros, which would end a plain C string. Item 6 of the same answer is noise, so this shows
  // that learning leaves out single items and not whole answers.
  ASSERT_TRUE(MakeRecording(changed, Session(Query(2, "7", "part 2").replace(36, 4, std::string("\x05\x00\x00\x00", 4)))));
  ToolRun found = Replay(changed, server.Address(), {"--learn-noise", "1"});
  EXPECT_EQ(found.status, 1) << found.out;
  // 32 is the length of the expected text; what the live side prints after it is left open.
  EXPECT_EQ(found.out.compare(0, 32, "0002_P: item 5: recorded int 5, "), 0) << found.out;
}

TEST(BrannockReplayServe, AnEveryDayRecordingReplaysWithoutADifference) {
  VelTestFolder folder;
  const std::string path = folder.File("demo.vst");
  ASSERT_EQ(Brannock({"demo", path}).status, 0);
  ServerChild serve;
  ASSERT_TRUE(serve.Start("brannock", {"serve", path}));
  ToolRun run = Replay(path, serve.Address());
  // Exit status 0 although some queries were not sent: an exchange that cannot be replayed is
  // reported but does not count as a difference.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("every answer is equal"), std::string::npos) << run.out;
  // The queries recorded condensed hold nothing to send, and say so.
  EXPECT_NE(run.out.find(": not replayed: the query was recorded condensed"), std::string::npos) << run.out;
}

TEST(BrannockReplayServe, AnAnswerWithoutItsQueryIsNotReplayed) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  std::vector<NamedStream> streams = Session();
  streams.erase(streams.begin() + 2);  // the query of exchange 2
  ASSERT_TRUE(MakeRecording(path, streams));
  ServerChild server;
  ASSERT_TRUE(server.Start("brannock-server", {}));
  ToolRun run = Replay(path, server.Address());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The skipped exchange leaves the total, which is 2 and not 3, and is counted apart at the end
  // of the line.
  EXPECT_EQ(run.out, "0002_P: not replayed: no query is recorded\nreplayed 2 exchanges against " +
                         server.Address() + ": every answer is equal; 1 not replayed\n");
}

TEST(BrannockReplayServe, AQueryWithoutItsAnswerIsADifference) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  std::vector<NamedStream> streams = Session();
  streams.erase(streams.begin() + 3);  // the answer of exchange 2
  ASSERT_TRUE(MakeRecording(path, streams));
  ServerChild server;
  ASSERT_TRUE(server.Start("brannock-server", {}));
  ToolRun run = Replay(path, server.Address());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // The query is still sent and the echo comes back with its seven items: the first is printed and
  // the other six are counted. The recorded side is treated as an answer of no items, hence a
  // difference at item 1.
  EXPECT_NE(run.out.find("0002_P: item 1: recorded (end of the answer after 0 items), live int 1 (and 6 more "
                         "items); no answer is recorded\n"),
            std::string::npos)
      << run.out;
}

TEST(BrannockReplayServe, AQueryTheServerRefusesIsADifference) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst"), other = folder.File("other.vst");
  ASSERT_TRUE(MakeRecording(path, Session()));
  std::vector<NamedStream> changed = Session();
  // Just the query of exchange 2 changes, in the recording that is replayed; the server is started
  // with the unchanged one and so has no answer to "part 8".
  changed[2].bytes = Query(2, "7", "part 8");  // a query that was never recorded there
  ASSERT_TRUE(MakeRecording(other, changed));
  ServerChild serve;
  ASSERT_TRUE(serve.Start("brannock", {"serve", path}));
  ToolRun run = Replay(other, serve.Address());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("0002_P: the server answered with the error record \"no answer\"\n"), std::string::npos)
      << run.out;
  // The exchange after it goes on a new connection.
  EXPECT_NE(run.out.find(": 1 differs, 2 equal"), std::string::npos) << run.out;
}

// A loopback port that nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so bind picks a free one. getsockname has to read it back before the
  // socket is closed; listen is not called, so a connection to it is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), n);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(BrannockReplayUsage, UsageAndConnectionErrorsExitTwo) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  ASSERT_TRUE(MakeRecording(path, Session()));
  // Most rows name this dead address on purpose: a row that expects a complaint about an option or
  // a file shows that it is told without a server being reached.
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  ASSERT_TRUE(VelWriteWholeFile(folder.File("exists.xml"), "keep"));
  // `says` is looked for anywhere in standard error. Every row must end with status 2, which keeps
  // errors of use and connection apart from status 1, a difference found.
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"replay", path}, "--server"},
      {{"replay", path, "--server", "db.example.com:4711"}, "names are not resolved"},
      {{"replay", path, "--server", "127.0.0.1"}, "not HOST:PORT"},
      {{"replay", path, "--server", "127.0.0.1:0"}, "not HOST:PORT"},
      {{"replay", path, "--server", "::1:4711"}, "not HOST:PORT"},
      {{"replay", path, "--server", closed}, "the server cannot be reached (at exchange 0001_P)"},
      {{"replay", path, "--server", closed, "--ignore", "P"}, "--ignore P: not CLASS:ITEM"},
      {{"replay", path, "--server", closed, "--ignore", "P:0"}, "--ignore P:0: not CLASS:ITEM"},
      {{"replay", folder.File("missing.vst"), "--server", closed}, "missing.vst"},
      {{"replay", path, "--server", closed, "--junit", folder.File("exists.xml")}, "exists (give --force"},
      {{"replay", path, "--server", closed, "--junit", path, "--force"}, "is an input of the command"},
      {{"replay", path, "--server", closed, "--junit", "-", "--record", "-"}, "cannot both be standard output"},
  };
  for (const auto& c : cases) {
    ToolRun run = Brannock(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments.back() << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments.back() << "\n" << run.err;
    // With --json the error is told in JSON on standard output as well.
    const bool json = std::find(c.arguments.begin(), c.arguments.end(), "--json") != c.arguments.end();
    EXPECT_EQ(run.out.rfind("{\"format\":1,\"error\":", 0) == 0, json) << c.arguments.back() << run.out;
    if (!json) {
      EXPECT_EQ(run.out, "") << c.arguments.back();
    }
  }
  // The row that names this file without --force was refused, and its content must have come
  // through the whole table untouched.
  EXPECT_EQ(VelReadWholeFile(folder.File("exists.xml")), "keep");
  // With --json the error is an object on standard output too.
  ToolRun json = Brannock({"replay", path, "--server", closed, "--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out.compare(0, 11, "{\"format\":1"), 0) << json.out;
  // The closing brace is part of the text, so the error must be the last field of the object.
  EXPECT_NE(json.out.find("\"error\":\"" + closed + ": the server cannot be reached (at exchange 0001_P)\"}"),
            std::string::npos)
      << json.out;
}

TEST(BrannockReplayOutputs, JUnitAndTheLiveRecordingAreWrittenWholeAndNeverOverALink) {
  VelTestFolder folder;
  const std::string path = folder.File("session.vst");
  // "part<&" is again 6 bytes, to fit the stored length, and holds two characters that XML must
  // escape. The check of the failure message below expects them as &lt; and &amp;, and the quotes
  // around the value as &quot;.
  ASSERT_TRUE(MakeRecording(path, Session(Query(2, "7", "part 2").replace(43, 6, "part<&"))));
  ServerChild server;
  ASSERT_TRUE(server.Start("brannock-server", {}));
  const std::string junit = folder.File("replay.xml"), live = folder.File("live.vst");
  ToolRun run = Replay(path, server.Address(), {"--junit", junit, "--record", live});
  // Status 1 comes from the difference in exchange 2; both output files are still written in full.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string xml = VelReadWholeFile(junit);
  EXPECT_NE(xml.find("<testsuite name=\"brannock replay " + path + "\" tests=\"3\" failures=\"1\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase classname=\"P\" name=\"0001_P\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<failure message=\"item 6: recorded string &quot;part&lt;&amp;&quot;"), std::string::npos)
      << xml;
  // The live answers replay as equal: they are what the server answers.
  ToolRun again = Replay(live, server.Address());
  // The first run recorded the echoes and not the altered answer of `path`, so the difference that
  // gave status 1 there is gone here.
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("replayed 3 exchanges"), std::string::npos) << again.out;
  EXPECT_EQ(Brannock({"verify", live}).status, 0);
  // Outputs are never written over without --force, never through a link.
  const std::string before = VelReadWholeFile(live);
  EXPECT_EQ(Replay(path, server.Address(), {"--record", live}).status, 2);
  EXPECT_EQ(VelReadWholeFile(live), before);
  // With --force the files are replaced and the run gets as far as comparing, so the status is 1
  // for the difference and no longer 2 for the refusal.
  EXPECT_EQ(Replay(path, server.Address(), {"--record", live, "--junit", junit, "--force"}).status, 1);
  const std::string link = folder.File("link.xml"), target = folder.File("target.xml");
  // The link points to a file that does not exist. Writing through it would create that file, so
  // the access check below, expecting -1, proves that nothing went through even with --force.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ToolRun linked = Replay(path, server.Address(), {"--junit", link, "--force"});
  EXPECT_EQ(linked.status, 2) << linked.err;
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  EXPECT_NE(linked.err.find("is a symbolic link"), std::string::npos) << linked.err;
  // Nothing is left under a temporary name.
  ToolRun ls = VelRunCommand("ls " + VelShellQuote(folder.Path()));
  EXPECT_EQ(ls.out.find(".part-"), std::string::npos) << ls.out;
  // "-" is standard output: the report goes there, the results to standard error.
  ToolRun toOut = Replay(path, server.Address(), {"--junit", "-"});
  EXPECT_EQ(toOut.status, 1) << toOut.err;
  // Standard output must begin with the XML itself, so that it can be piped on as a report; the
  // result lines therefore move to standard error.
  EXPECT_EQ(toOut.out.compare(0, 5, "<?xml"), 0) << toOut.out;
  EXPECT_NE(toOut.err.find("replayed 3 exchanges against"), std::string::npos) << toOut.err;
}

}  // namespace
