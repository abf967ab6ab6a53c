// The TCP tube's server against clients that are slow, idle, greedy or
// gone: it keeps serving well-formed clients, bounds each record's time and
// all records' memory, says what it does at its connection limit, and ends
// when the process that started it ends.
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "CommTestSupport.h"
#include "CountingAllocator.h"
#include "VelComSidlServerProcess.h"

namespace {

using commtest::ErrorText;
using commtest::Frame;
using commtest::RawClient;
using commtest::ServerThread;
using commtest::TubeExchange;

VelComSidlTcpServer::Options TestOptions() {
  VelComSidlTcpServer::Options options;
  options.lifetimeMs = 60000;
  return options;
}

// The first `n` bytes of a query frame of one int.
std::string PartOfQuery(size_t n) {
  return Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(7)}).substr(0, n);
}

TEST(TcpServer, SlowClientsDoNotKeepOthersOut) {
  ServerThread server(TestOptions());
  ASSERT_TRUE(server.Listening());
  // Each begins a query and goes quiet, well inside its record time.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(slow.back()->Connected());
    ASSERT_TRUE(slow.back()->Send(PartOfQuery(2)));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TubeExchange(server.Port(), i), S_OK);
  // The slow ones are still served when they go on.
  const std::string rest = Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(7)}).substr(2);
  for (auto& client : slow) {
    ASSERT_TRUE(client->Send(rest));
    uint8_t kind = 0;
    VelComSidlMessage answer;
    ASSERT_TRUE(client->ReadFrame(&kind, &answer));
    EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  }
}

// How a client wastes a connection, and what the server tells it.
struct StallCase {
  const char* name;
  std::string first;  // sent at once
  bool trickle;       // then one more byte whenever nothing happened for a while
  const char* reason; // the error record's text, or "" for a silent close
};

class TcpServerStall : public testing::TestWithParam<StallCase> {};

TEST_P(TcpServerStall, ConnectionIsClosedInBoundedTime) {
  const StallCase& c = GetParam();
  VelComSidlTcpServer::Options options = TestOptions();
  options.idleMs = 200;
  options.recordMs = 300;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  RawClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send(c.first));

  // Trickling bytes never completes the record (its length is large), and
  // each byte comes well within any per-read wait: only a bound on the
  // whole record ends it.
  std::string reply;
  bool closed = false;
  for (int round = 0; round < 400 && !closed; ++round) {
    pollfd p{client.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 25) > 0) {
      char buffer[256];
      ssize_t n = ::recv(client.Fd(), buffer, sizeof buffer, 0);
      if (n <= 0) closed = true;
      else reply.append(buffer, size_t(n));
    } else if (c.trickle) {
      (void)::send(client.Fd(), "x", 1, MSG_NOSIGNAL);
    }
  }
  ASSERT_TRUE(closed) << c.name;
  if (*c.reason) {
    ASSERT_GE(reply.size(), 4u) << c.name;
    uint8_t kind = 0;
    VelComSidlMessage message;
    ASSERT_EQ(VelComSidlDecodeBody(reply.data() + 4, reply.size() - 4, &kind, &message), S_OK);
    EXPECT_EQ(ErrorText(kind, message), c.reason) << c.name;
  } else {
    EXPECT_EQ(reply, "") << c.name;
  }
  EXPECT_EQ(TubeExchange(server.Port(), 5), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpServerStall,
    testing::Values(StallCase{"idle", "", false, ""},
                    StallCase{"half a header", PartOfQuery(2), false, "record took too long"},
                    StallCase{"trickled body", std::string("\x00\x10\x00\x00Q", 5), true,
                              "record took too long"}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::to_string(info.index); });

TEST(TcpServer, AtItsLimitANewcomerTakesTheLongestIdlePlace) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxConcurrent = 2;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  const std::string query = Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(1)});
  RawClient first(server.Port()), second(server.Port());
  for (RawClient* client : {&first, &second}) {
    ASSERT_TRUE(client->Send(query));
    uint8_t kind = 0;
    VelComSidlMessage answer;
    ASSERT_TRUE(client->ReadFrame(&kind, &answer));
  }
  EXPECT_EQ(TubeExchange(server.Port(), 3), S_OK);
  EXPECT_TRUE(first.ClosedWithin(5000));
  // The other one keeps its place.
  ASSERT_TRUE(second.Send(query));
  uint8_t kind = 0;
  VelComSidlMessage answer;
  ASSERT_TRUE(second.ReadFrame(&kind, &answer));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
}

TEST(TcpServer, AtItsLimitWithNoneIdleANewcomerIsToldBusy) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxConcurrent = 2;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  const std::string query = Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(1)});
  RawClient first(server.Port()), second(server.Port());
  for (RawClient* client : {&first, &second}) {
    // A whole exchange first, so the server surely holds the connection,
    // then the start of the next query.
    ASSERT_TRUE(client->Send(query));
    uint8_t kind = 0;
    VelComSidlMessage answer;
    ASSERT_TRUE(client->ReadFrame(&kind, &answer));
    ASSERT_TRUE(client->Send(query.substr(0, 2)));
  }
  RawClient newcomer(server.Port());
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(newcomer.ReadFrame(&kind, &message));
  EXPECT_EQ(ErrorText(kind, message), "server busy");
  EXPECT_TRUE(newcomer.ClosedWithin(5000));
  for (RawClient* client : {&first, &second}) {
    ASSERT_TRUE(client->Send(query.substr(2)));
    ASSERT_TRUE(client->ReadFrame(&kind, &message));
    EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  }
}

TEST(TcpServer, RecordsThatPassTheMemoryBudgetCloseTheirConnectionOnly) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxRecord = 64 << 10;
  options.maxMemory = 64 << 10;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  // Two queries of 40 KiB each: the budget holds one of them.
  const std::string query =
      Frame(kVelComSidlQueryRecord, {VelComSidlItem::Binary(std::string(40000, 'b'))});
  // Both begin, neither ends: the second header the server reads does not
  // fit while the first record is held.
  RawClient a(server.Port()), b(server.Port());
  ASSERT_TRUE(a.Send(query.substr(0, 100)));
  ASSERT_TRUE(b.Send(query.substr(0, 100)));
  pollfd p[2] = {{a.Fd(), POLLIN, 0}, {b.Fd(), POLLIN, 0}};
  ASSERT_GT(::poll(p, 2, 5000), 0);
  RawClient& refused = p[0].revents ? a : b;
  RawClient& kept = p[0].revents ? b : a;
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(refused.ReadFrame(&kind, &message));
  EXPECT_EQ(ErrorText(kind, message), "server out of memory");
  EXPECT_TRUE(refused.ClosedWithin(5000));
  ASSERT_TRUE(kept.Send(query.substr(100)));
  ASSERT_TRUE(kept.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  // The budget came back: the next one fits.
  RawClient c(server.Port());
  ASSERT_TRUE(c.Send(query));
  ASSERT_TRUE(c.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
}

TEST(TcpServer, HeadersAloneHoldNoneOfTheMemoryBudget) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxRecord = 1 << 20;
  options.maxMemory = 1 << 20;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  // Each sends the header of a record as large as the whole budget, and
  // nothing more.
  std::vector<std::unique_ptr<RawClient>> headers;
  for (int i = 0; i < 16; ++i) {
    headers.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(headers.back()->Send(std::string("\x00\x00\x10\x00", 4)));
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(TubeExchange(server.Port(), i), S_OK) << i;
  // The budget is still whole: a well-formed query of half of it goes through.
  RawClient large(server.Port());
  ASSERT_TRUE(large.Send(
      Frame(kVelComSidlQueryRecord, {VelComSidlItem::Binary(std::string(500000, 'b'))})));
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(large.ReadFrame(&kind, &message)) << large.Connected();
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
}

TEST(TcpServer, AClientWaitingForMemoryIsServedAheadOfOneHoldingMoreThanItsShare) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxRecord = 256 << 10;
  options.maxMemory = 256 << 10;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  // The greedy one sends most of a record of nearly the whole budget and stops.
  const std::string greedyQuery =
      Frame(kVelComSidlQueryRecord, {VelComSidlItem::Binary(std::string(250 << 10, 'g'))});
  RawClient greedy(server.Port());
  ASSERT_TRUE(greedy.Send(greedyQuery.substr(0, 200 << 10)));
  // An exchange of its own first, so the server surely read those bytes.
  EXPECT_EQ(TubeExchange(server.Port(), 1), S_OK);
  // A well-formed query of 100 KiB does not fit beside it: the greedy one,
  // over its share, makes way.
  RawClient fair(server.Port());
  ASSERT_TRUE(fair.Send(
      Frame(kVelComSidlQueryRecord, {VelComSidlItem::Binary(std::string(100 << 10, 'f'))})));
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(fair.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  ASSERT_TRUE(greedy.ReadFrame(&kind, &message));
  EXPECT_EQ(ErrorText(kind, message), "server out of memory");
  EXPECT_TRUE(greedy.ClosedWithin(5000));
}

TEST(TcpServer, HeadersAloneNeverMakeALargeQueryGiveWay) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxRecord = 256 << 10;
  options.maxMemory = 256 << 10;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  // A large query holds nearly the whole budget while it comes.
  const std::string largeQuery =
      Frame(kVelComSidlQueryRecord, {VelComSidlItem::Binary(std::string(250 << 10, 'l'))});
  RawClient large(server.Port());
  ASSERT_TRUE(large.Send(largeQuery.substr(0, 200 << 10)));
  EXPECT_EQ(TubeExchange(server.Port(), 1), S_OK);  // the server surely read those bytes
  // Headers of large records, and nothing more, ask for no memory yet.
  std::vector<std::unique_ptr<RawClient>> headers;
  for (int i = 0; i < 6; ++i) {
    headers.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_TRUE(headers.back()->Send(largeQuery.substr(0, 4)));
  }
  EXPECT_EQ(TubeExchange(server.Port(), 2), S_OK);
  ASSERT_TRUE(large.Send(largeQuery.substr(200 << 10)));
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(large.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord) << ErrorText(kind, message);
}

TEST(TcpServer, AtItsLimitAWellFormedClientGetsInAheadOfRecordsGoingNowhere) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.maxConcurrent = 8;
  options.slowMs = 0;  // every unfinished query counts as going nowhere
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  // Every place is held by a query that trickles in and never ends; the
  // exchange each makes first shows the server holds its connection.
  const std::string query = Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(1)});
  std::vector<std::unique_ptr<RawClient>> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.push_back(std::make_unique<RawClient>(server.Port()));
    RawClient& t = *tricklers.back();
    ASSERT_TRUE(t.Send(query));
    uint8_t kind = 0;
    VelComSidlMessage answer;
    ASSERT_TRUE(t.ReadFrame(&kind, &answer));
    ASSERT_TRUE(t.Send(std::string("\x00\x10\x00\x00Qxy", 7)));
  }
  // The newcomer takes the place of the oldest, which is told why; each
  // exchange leaves its place free for the next one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TubeExchange(server.Port(), i), S_OK) << i;
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(tricklers[0]->ReadFrame(&kind, &message));
  EXPECT_EQ(ErrorText(kind, message), "server busy");
  EXPECT_TRUE(tricklers[0]->ClosedWithin(5000));
  // A well-formed client that stays gives way the same when it is idle:
  // after its exchange, before the tricklers.
  RawClient stays(server.Port());
  ASSERT_TRUE(stays.Send(query));
  ASSERT_TRUE(stays.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  EXPECT_EQ(TubeExchange(server.Port(), 9), S_OK);
  EXPECT_TRUE(stays.ClosedWithin(5000));
}

TEST(TcpServer, RunningOutOfMemoryClosesThatConnectionOnly) {
  ServerThread server(TestOptions());
  ASSERT_TRUE(server.Listening());
  RawClient kept(server.Port());
  ASSERT_TRUE(kept.Send(PartOfQuery(3)));
  RawClient greedy(server.Port());
  // A query of 2 MiB begins to arrive while no allocation of 32 KiB can
  // succeed (its body is held in steps larger than that).
  commtest::FailAllocationsFrom(32 << 10);
  const bool sent = greedy.Send(std::string("\x00\x00\x20\x00Q", 5));
  uint8_t kind = 0;
  VelComSidlMessage message;
  const bool replied = greedy.ReadFrame(&kind, &message);
  commtest::FailAllocationsFrom(0);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(replied);
  EXPECT_EQ(ErrorText(kind, message), "server out of memory");
  EXPECT_TRUE(greedy.ClosedWithin(5000));
  ASSERT_TRUE(kept.Send(PartOfQuery(100).substr(3)));
  ASSERT_TRUE(kept.ReadFrame(&kind, &message));
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  EXPECT_EQ(TubeExchange(server.Port(), 4), S_OK);
}

TEST(TcpServer, AnAnswerFunctionThatThrowsFailsThatQueryOnly) {
  VelComSidlTcpServer::Options options = TestOptions();
  options.answer = [](const VelComSidlMessage& query, VelComSidlMessage& answer) -> HRESULT {
    if (!query.empty() && query[0].kind == VelComSidlIntItem && query[0].intValue == 13)
      throw std::runtime_error("the answer function failed");
    answer = query;
    return S_OK;
  };
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  RawClient thrower(server.Port());
  ASSERT_TRUE(thrower.Send(Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(13)})));
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_TRUE(thrower.ReadFrame(&kind, &message));
  EXPECT_EQ(ErrorText(kind, message), "no answer");
  EXPECT_TRUE(thrower.ClosedWithin(5000));
  EXPECT_EQ(TubeExchange(server.Port(), 4), S_OK);  // the server goes on
}

// A server in a child process that may open only 64 descriptors; it ends
// when the test closes its end of the pipe.
TEST(TcpServer, StaysWithinTheDescriptorsItMayOpen) {
  int portPipe[2], parentPipe[2];
  ASSERT_EQ(::pipe(portPipe), 0);
  ASSERT_EQ(::pipe(parentPipe), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(portPipe[0]);
    ::close(parentPipe[1]);
    rlimit files{64, 64};
    int port = -1;
    VelComSidlTcpServer server;
    if (::setrlimit(RLIMIT_NOFILE, &files) == 0 && server.Listen(0) == S_OK) port = server.Port();
    (void)!::write(portPipe[1], &port, sizeof port);
    ::close(portPipe[1]);
    if (port < 0) ::_exit(1);
    VelComSidlTcpServer::Options options = TestOptions();
    options.lifetimeMs = 30000;
    options.parentFd = parentPipe[0];
    server.Serve(options);
    ::_exit(0);
  }
  ::close(portPipe[1]);
  ::close(parentPipe[0]);
  int port = -1;
  pollfd p{portPipe[0], POLLIN, 0};
  const bool told = ::poll(&p, 1, 10000) > 0 &&
                    ::read(portPipe[0], &port, sizeof port) == ssize_t(sizeof port) && port > 0;
  ::close(portPipe[0]);
  if (told) {
    // More idle connections than it has descriptors for: a newcomer still
    // gets a place (an idle one's), never a queue it cannot leave.
    const std::string query = Frame(kVelComSidlQueryRecord, {VelComSidlItem::Int(1)});
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 80; ++i) {
      idle.push_back(std::make_unique<RawClient>(port));
      ASSERT_TRUE(idle.back()->Connected());
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TubeExchange(port, i), S_OK);
  }
  ::close(parentPipe[1]);  // the server ends with its "parent"
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(told);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The server program started by a process that is then killed outright.
TEST(TcpServerProgram, EndsWhenTheProcessThatStartedItIsKilled) {
  int pidPipe[2], holdPipe[2];
  ASSERT_EQ(::pipe(pidPipe), 0);
  ASSERT_EQ(::pipe(holdPipe), 0);
  const std::string program = VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR);
  pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(pidPipe[0]);
    ::close(holdPipe[1]);
    VelComSidlServerProcess process;
    pid_t pid = process.Start(program) == S_OK ? process.Pid() : -1;
    (void)!::write(pidPipe[1], &pid, sizeof pid);
    char c;
    (void)!::read(holdPipe[0], &c, 1);  // until killed
    ::_exit(0);
  }
  ::close(pidPipe[1]);
  ::close(holdPipe[0]);
  pid_t server = -1;
  pollfd p{pidPipe[0], POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 10000), 0);
  ASSERT_EQ(::read(pidPipe[0], &server, sizeof server), ssize_t(sizeof server));
  ::close(pidPipe[0]);
  ASSERT_GT(server, 0);
  const int watch = int(::syscall(SYS_pidfd_open, server, 0));

  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ::close(holdPipe[1]);
  if (watch < 0) {
    ::kill(server, SIGKILL);
    GTEST_SKIP() << "no pidfd_open here";
  }
  pollfd q{watch, POLLIN, 0};
  const bool ended = ::poll(&q, 1, 10000) > 0;
  ::close(watch);
  if (!ended) ::kill(server, SIGKILL);
  EXPECT_TRUE(ended);
}

}  // namespace
