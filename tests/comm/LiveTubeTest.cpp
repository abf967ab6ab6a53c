// The live tubes: the record that carries their messages, the parameters
// that choose them, the loopback tube, and the TCP tube against its server
// (in-process and as the server program), including servers that are gone,
// silent, or answer with damaged or oversized records.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "CommTestSupport.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelComSidlServerProcess.h"
#include "VelComSidlTcpServer.h"
#include "VelComSidlWriteMessage.h"
#include "VelTestParameters.h"

namespace {

using Parameters = VelTestParameters;

using commtest::MakeTube;

// Writes `message` as one query.
HRESULT WriteQuery(VelIComSidlStreamTube* tube, const VelComSidlMessage& message) {
  // A failed exchange shows up in the result of this write. The TCP tests expect E_FAIL from it
  // even when the query went out but the answer was damaged or never came.
  VelIComSidlOutputStream* raw = nullptr;
  HRESULT hr = tube->GetQueryStream(&raw);
  if (FAILED(hr)) return hr;
  VelIComSidlOutputStream_var query;
  query.Attach(raw);
  return VelComSidlWriteMessage(query.GetPointer(), message);
}

// Reads an answer shaped like `expected` and compares it item by item.
void ExpectAnswer(VelIComSidlStreamTube* tube, const VelComSidlMessage& expected) {
  // The fatal checks below leave just this helper, not the test that called it, so a test goes on
  // after a failure here.
  VelIComSidlInputStream* raw = nullptr;
  ASSERT_EQ(tube->GetAnswerStream(&raw), S_OK);
  VelIComSidlInputStream_var answer;
  answer.Attach(raw);
  ASSERT_EQ(answer->BeginStream(), S_OK);
  for (const VelComSidlItem& item : expected) {
    switch (item.kind) {
      case VelComSidlDoubleItem: {
        double d = 0;
        ASSERT_EQ(answer->ReadDouble(d), S_OK);
        // Exact comparison is right here, because the value must come back bit for bit.
        EXPECT_EQ(d, item.doubleValue);
        break;
      }
      case VelComSidlIntItem: {
        int i = 0;
        ASSERT_EQ(answer->ReadInt(i), S_OK);
        EXPECT_EQ(i, item.intValue);
        break;
      }
      case VelComSidlStringItem: {
        VelUnicodeString s;
        ASSERT_EQ(answer->ReadString(s), S_OK);
        EXPECT_EQ(s.GetUTF8(), item.bytes);
        break;
      }
      case VelComSidlBinaryItem: {
        // The buffer is 8 bytes larger than the item, so one read reaches the end of the binary
        // and returns S_FALSE. For the three bytes "a\0b" the buffer holds 11 and count is 3; for
        // an empty binary it holds 8 and count is 0.
        std::string got(item.bytes.size() + 8, '\0');
        unsigned int count = 0;
        ASSERT_EQ(answer->ReadBinary(got.data(), unsigned(got.size()), &count), S_FALSE);
        got.resize(count);
        EXPECT_EQ(got, item.bytes);
        break;
      }
    }
  }
  // S_OK also proves that no item is left over; unread items would give S_FALSE.
  EXPECT_EQ(answer->EndStream(), S_OK);
}

// Covers the four item kinds with their awkward values: a negative int, a character outside ASCII,
// a zero byte inside a binary, and an empty binary and string. The binary is given its length
// because a plain literal would end at the zero byte.
VelComSidlMessage SampleMessage() {
  return {VelComSidlItem::Int(1),        VelComSidlItem::Int(-7),
          VelComSidlItem::Double(2.5),   VelComSidlItem::String("héllo"),
          VelComSidlItem::Binary(std::string("a\0b", 3)), VelComSidlItem::Binary(""),
          VelComSidlItem::String("")};
}

// --- the record ---

TEST(ComSidlRecord, RoundTrip) {
  std::string frame;
  VelComSidlEncodeFrame(kVelComSidlQueryRecord, SampleMessage(), frame);
  ASSERT_GE(frame.size(), 4u);
  // The length in the first four bytes does not count those four bytes themselves. The size
  // computed without encoding has to agree with it.
  EXPECT_EQ(VelComSidlFrameLength(reinterpret_cast<const unsigned char*>(frame.data())),
            frame.size() - 4);
  EXPECT_EQ(VelComSidlBodySize(SampleMessage()), frame.size() - 4);
  uint8_t kind = 0;
  VelComSidlMessage back;
  ASSERT_EQ(VelComSidlDecodeBody(frame.data() + 4, frame.size() - 4, &kind, &back), S_OK);
  EXPECT_EQ(kind, kVelComSidlQueryRecord);
  EXPECT_EQ(back, SampleMessage());
}

TEST(ComSidlRecord, DamagedBodiesAreRefused) {
  // A body is a kind byte, tagged items and the end tag 5. Lengths are passed explicitly because
  // several bodies contain zero bytes. In the fifth one the count is 0x7fffffff with three bytes
  // left, so the decoder has to compare a count with what remains before using it.
  const std::string bodies[] = {
      std::string(),                                    // empty
      std::string("Q"),                                 // no end tag
      std::string("X\x05", 2),                          // unknown record kind
      std::string("Q\x02\x01\x00\x05", 5),              // int cut short
      std::string("Q\x03\xff\xff\xff\x7f" "ab\x05", 9), // count past the end
      std::string("Q\x04\x02\x00\x00\x00" "a", 7),      // binary cut short, no end
      std::string("Q\x09\x05", 3),                      // unknown tag
      std::string("Q\x05\x05", 3),                      // bytes after the end tag
      std::string("Q\x02\x01\x00\x00\x00", 6),          // no end tag after an item
  };
  for (const std::string& body : bodies) {
    uint8_t kind = 0;
    VelComSidlMessage message;
    EXPECT_EQ(VelComSidlDecodeBody(body.data(), body.size(), &kind, &message), E_FAIL)
        << testing::PrintToString(body);
  }
}

// --- choosing a tube ---

TEST(ComSidlCreateStreamTube, UnusableParametersGiveNoTube) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> values;
  };
  const Case cases[] = {
      {{}},
      {{{"SidlTubeKind", "udp"}}},
      {{{"SidlTubeKind", "Loopback"}}},
      {{{"SidlTubeKind", "tcp"}}},
      {{{"SidlTubeKind", "tcp"}, {"SidlPort", "0"}}},
      {{{"SidlTubeKind", "tcp"}, {"SidlPort", "70000"}}},
      {{{"SidlTubeKind", "tcp"}, {"SidlPort", "12ab"}}},
      {{{"SidlTubeKind", "tcp"}, {"SidlPort", "80"}, {"SidlHost", "example.com"}}},
      {{{"SidlTubeKind", "tcp"}, {"SidlPort", "80"}, {"SidlTimeout", "0"}}},
      {{{"SidlTubeKind", "loopback"}, {"SidlMaxRecordSize", "5"}}},
  };
  // The kind is case-sensitive, a port must be a whole number in range, and a foreign host, a zero
  // time limit or a tiny record size is refused. One bad value is enough, even when the others are
  // usable.
  for (const Case& c : cases) {
    Parameters p;
    for (auto& kv : c.values) p.Set(kv.first, kv.second);
    // The pointer starts as a non-null marker that is never dereferenced, so the check for null
    // proves that the call itself clears it on failure.
    VelIComSidlStreamTube* tube = reinterpret_cast<VelIComSidlStreamTube*>(0x1);
    EXPECT_EQ(VelComSidlCreateStreamTube(p.Get(), &tube), E_INVALIDARG);
    EXPECT_EQ(tube, nullptr);
  }
  VelIComSidlStreamTube* tube = nullptr;
  // A null parameter set and a null place for the result are reported as bad arguments too.
  EXPECT_EQ(VelComSidlCreateStreamTube(nullptr, &tube), E_INVALIDARG);
  Parameters p;
  p.Set("SidlTubeKind", "loopback");
  EXPECT_EQ(VelComSidlCreateStreamTube(p.Get(), nullptr), E_INVALIDARG);
}

// --- the loopback tube ---

class LoopbackTube : public testing::Test {
 protected:
  void SetUp() override {
    // The small record limit lets a test go over it with 2000 bytes.
    p.Set("SidlTubeKind", "loopback").Set("SidlMaxRecordSize", "1024");
    HRESULT hr;
    tube = MakeTube(p, &hr);
    // A fatal failure in SetUp keeps the test body from running with a null tube.
    ASSERT_EQ(hr, S_OK);
  }
  Parameters p;
  VelIComSidlStreamTube_var tube;
};

TEST_F(LoopbackTube, EchoesEveryQuery) {
  // A tube that already exists accepts its parameters again and still works afterwards.
  EXPECT_EQ(tube->SetConnectionParameters(p.Get()), S_OK);
  for (int exchange = 0; exchange < 3; ++exchange) {
    VelComSidlMessage message = SampleMessage();
    // The number at the end makes each message different, so an answer left from an earlier
    // exchange would be noticed.
    message.push_back(VelComSidlItem::Int(exchange));
    ASSERT_EQ(WriteQuery(tube.GetPointer(), message), S_OK);
    ExpectAnswer(tube.GetPointer(), message);
  }
}

TEST_F(LoopbackTube, AnswerReadsFollowTypedRecordRules) {
  // The binary has 25 bytes, so reads of 10 give 10, 10 and 5. The int behind it shows where a
  // binary read must stop.
  ASSERT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Binary("0123456789abcdefghijklmno"),
                                           VelComSidlItem::Int(5)}),
            S_OK);
  VelIComSidlInputStream* raw = nullptr;
  ASSERT_EQ(tube->GetAnswerStream(&raw), S_OK);
  VelIComSidlInputStream_var answer;
  answer.Attach(raw);
  int i = 0;
  EXPECT_EQ(answer->ReadInt(i), E_UNEXPECTED);  // not begun
  ASSERT_EQ(answer->BeginStream(), S_OK);
  // The refused read consumes nothing: the binary is still read from its first byte below.
  EXPECT_EQ(answer->ReadInt(i), E_FAIL);  // a binary comes first
  char buffer[10];
  unsigned int count = 0;
  EXPECT_EQ(answer->ReadBinary(buffer, 10, &count), S_OK);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(answer->ReadBinary(buffer, 10, &count), S_OK);
  // S_OK means a full buffer with more to come, and S_FALSE means the end of the binary was
  // reached, with count telling how many bytes are valid.
  EXPECT_EQ(answer->ReadBinary(buffer, 10, &count), S_FALSE);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::string(buffer, 5), "klmno");
  EXPECT_EQ(answer->ReadBinary(buffer, 10, &count), S_FALSE);  // the run has ended
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(answer->EndStream(), S_FALSE);  // the int is left
}

TEST_F(LoopbackTube, NoAnswerWithoutQuery) {
  VelIComSidlInputStream* raw = nullptr;
  // Without an exchange there is nothing to read, and the pointer stays null.
  EXPECT_EQ(tube->GetAnswerStream(&raw), E_FAIL);
  EXPECT_EQ(raw, nullptr);
  ASSERT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Int(1)}), S_OK);
  ExpectAnswer(tube.GetPointer(), {VelComSidlItem::Int(1)});
  // An answer is handed out once; the next one needs a new query.
  EXPECT_EQ(tube->GetAnswerStream(&raw), E_FAIL);  // already taken
}

TEST_F(LoopbackTube, QueryMisuseAndOversize) {
  VelIComSidlOutputStream* raw = nullptr;
  ASSERT_EQ(tube->GetQueryStream(&raw), S_OK);
  VelIComSidlOutputStream_var query;
  query.Attach(raw);
  // Writing or ending before BeginStream is refused, and the stream can still be begun normally
  // afterwards.
  EXPECT_EQ(query->WriteInt(1), E_UNEXPECTED);
  EXPECT_EQ(query->EndStream(), E_UNEXPECTED);
  ASSERT_EQ(query->BeginStream(), S_OK);
  EXPECT_EQ(query->WriteBinary(nullptr, 3), E_INVALIDARG);
  EXPECT_EQ(query->WriteBinary("abc", -1), E_INVALIDARG);
  std::string big(2000, 'x');
  // Neither this refused write nor the two before it leaves anything in the record or spoils the
  // stream. The echo holds just the int 3.
  EXPECT_EQ(query->WriteBinary(big.data(), int(big.size())), E_FAIL);  // over 1024
  EXPECT_EQ(query->WriteInt(3), S_OK);
  EXPECT_EQ(query->EndStream(), S_OK);
  ExpectAnswer(tube.GetPointer(), {VelComSidlItem::Int(3)});
}

// --- the TCP tube ---

// A server of the test's own on a thread.
class InProcessServer {
 public:
  InProcessServer() {
    // Port 0 lets the system pick a free port. Listening happens before the thread starts, so the
    // port is known and clients can connect as soon as the constructor returns. The check is not
    // fatal because fatal ones cannot be used in a constructor.
    EXPECT_EQ(server.Listen(0), S_OK);
    VelComSidlTcpServer::Options options;
    options.lifetimeMs = 60000;
    options.maxRecord = 4096;
    // The options are captured by value, since the local variable is gone once the constructor
    // returns while the thread may still use it.
    thread = std::thread([this, options] { server.Serve(options); });
  }
  ~InProcessServer() {
    // Stop has to come before join, which would otherwise wait for Serve to end by itself.
    server.Stop();
    thread.join();
  }
  VelComSidlTcpServer server;
  std::thread thread;
};

Parameters TcpParameters(int port, const char* timeout = "5000") {
  Parameters p;
  p.Set("SidlTubeKind", "tcp").Set("SidlHost", "127.0.0.1").Set("SidlPort", std::to_string(port));
  p.Set("SidlTimeout", timeout);
  return p;
}

TEST(TcpTube, ExchangesWithTheServer) {
  InProcessServer server;
  Parameters p = TcpParameters(server.server.Port());
  HRESULT hr;
  VelIComSidlStreamTube_var tube = MakeTube(p, &hr);
  ASSERT_EQ(hr, S_OK);
  for (int exchange = 0; exchange < 3; ++exchange) {
    VelComSidlMessage message = SampleMessage();
    message.push_back(VelComSidlItem::Int(exchange));
    ASSERT_EQ(WriteQuery(tube.GetPointer(), message), S_OK);
    ExpectAnswer(tube.GetPointer(), message);
  }
  // A query the server refuses as too large: the exchange fails, and the
  // next one works on a new connection.
  ASSERT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Binary(std::string(5000, 'y'))}), E_FAIL);
  // The 5000 bytes exceed the server's limit of 4096, and the failed exchange must leave no answer
  // behind, neither its own nor one from the exchanges before.
  VelIComSidlInputStream* raw = nullptr;
  EXPECT_EQ(tube->GetAnswerStream(&raw), E_FAIL);
  ASSERT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Int(9)}), S_OK);
  ExpectAnswer(tube.GetPointer(), {VelComSidlItem::Int(9)});
}

TEST(TcpTube, ExchangesWithTheServerProgram) {
  VelComSidlServerProcess process;
  ASSERT_EQ(process.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR)), S_OK);
  Parameters p = TcpParameters(process.Port());
  p.Set("SidlHost", "localhost");
  HRESULT hr;
  VelIComSidlStreamTube_var tube = MakeTube(p, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(WriteQuery(tube.GetPointer(), SampleMessage()), S_OK);
  ExpectAnswer(tube.GetPointer(), SampleMessage());
  // The tube is already made when the server stops, so the failure belongs to the exchange and not
  // to the creation of the tube.
  process.Stop();
  // The server is gone: the next exchange fails and no answer is given.
  EXPECT_EQ(WriteQuery(tube.GetPointer(), SampleMessage()), E_FAIL);
  VelIComSidlInputStream* raw = nullptr;
  EXPECT_EQ(tube->GetAnswerStream(&raw), E_FAIL);
}

TEST(TcpTube, RefusedConnectionGivesNoTube) {
  int port;
  {
    // Listening briefly and then letting the server go yields a port number on which nothing is
    // expected to listen.
    VelComSidlTcpServer closed;
    ASSERT_EQ(closed.Listen(0), S_OK);
    port = closed.Port();
  }
  Parameters p = TcpParameters(port);
  HRESULT hr;
  VelIComSidlStreamTube_var tube = MakeTube(p, &hr);
  // The parameters are well formed, so the result is E_FAIL and not E_INVALIDARG. It also shows
  // that a TCP tube connects while it is being created.
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_FALSE(tube);
}

// A server that reads one query and sends `reply` as it stands.
class FakeServer : public commtest::ScriptedServer {
 public:
  // With a single reply the server's thread handles one connection and then ends.
  explicit FakeServer(std::string reply) : ScriptedServer({std::move(reply)}) {}
};

TEST(TcpTube, BadAnswersGiveAFailureCode) {
  std::string answerFrame;
  VelComSidlEncodeFrame(kVelComSidlAnswerRecord, {VelComSidlItem::Int(1)}, answerFrame);
  std::string errorFrame;
  VelComSidlEncodeFrame(kVelComSidlErrorRecord, {VelComSidlItem::String("no")}, errorFrame);
  // The first reply announces six bytes and has them, but its int uses up the last four, so the
  // end tag is missing. A length of 1 is too small because a body needs at least its kind and end
  // tag.
  const std::string replies[] = {
      std::string("\x06\x00\x00\x00" "A\x02\x01\x00\x00\x09", 10),  // damaged body
      std::string("\xff\xff\xff\x7f" "A", 5),                       // oversized length
      std::string("\x01\x00\x00\x00" "A", 5),                       // length too small
      answerFrame.substr(0, answerFrame.size() - 2),               // cut short, then closed
      errorFrame,                                                  // an error record
      std::string(),                                               // silence: the time limit
  };
  for (const std::string& reply : replies) {
    FakeServer fake(reply);
    // The fake server holds the connection open after its reply, so silence and the frame lacking
    // two bytes both last until the time limit. A low limit keeps the test short.
    Parameters p = TcpParameters(fake.port, "300");
    HRESULT hr;
    VelIComSidlStreamTube_var tube = MakeTube(p, &hr);
    // Creation succeeds for each reply, because nothing is read from the server until a query has
    // been sent.
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Int(1)}), E_FAIL)
        << testing::PrintToString(reply);
    VelIComSidlInputStream* raw = nullptr;
    EXPECT_EQ(tube->GetAnswerStream(&raw), E_FAIL);
    tube = nullptr;  // closes the connection, so the fake server ends
  }
}

}  // namespace

namespace {

// A damaged query gets an error record, and the server goes on serving.
TEST(TcpServer, AnswersADamagedQueryWithAnErrorRecord) {
  InProcessServer server;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(server.server.Port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A length of 3, then a query with the unknown tag 9 and the end tag. The frame itself is
  // complete, so just its content is at fault.
  const std::string damaged("\x03\x00\x00\x00" "Q\x09\x05", 7);
  ASSERT_EQ(::send(fd, damaged.data(), damaged.size(), MSG_NOSIGNAL), ssize_t(damaged.size()));
  std::string reply;
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  // Each round waits at most 100 ms, so 50 rounds bound the wait to about five seconds. The
  // receive does not block: with nothing there yet it returns a negative value and the loop goes
  // on.
  for (int i = 0; i < 50 && ::poll(&p, 1, 100) >= 0; ++i) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) break;  // closed after the error record
    if (n > 0) reply.append(buffer, size_t(n));
  }
  ::close(fd);
  // The length prefix must be there before it is skipped. Since bytes after an end tag are
  // refused, decoding all the rest also proves that exactly one record came.
  ASSERT_GE(reply.size(), 4u);
  uint8_t kind = 0;
  VelComSidlMessage message;
  ASSERT_EQ(VelComSidlDecodeBody(reply.data() + 4, reply.size() - 4, &kind, &message), S_OK);
  EXPECT_EQ(kind, kVelComSidlErrorRecord);

  // A new tube to the same server shows that the damaged query cost just its own connection.
  Parameters p2 = TcpParameters(server.server.Port());
  HRESULT hr;
  VelIComSidlStreamTube_var tube = MakeTube(p2, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(WriteQuery(tube.GetPointer(), {VelComSidlItem::Int(2)}), S_OK);
  ExpectAnswer(tube.GetPointer(), {VelComSidlItem::Int(2)});
}

}  // namespace
