// What a message costs: the record reader walks a body in place, and the
// live tubes and the server hold a message as its record bytes, so a record
// of millions of empty items costs a small multiple of its size, not an
// object per item.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "CommTestSupport.h"
#include "CountingAllocator.h"
#include "VelComSidlRecordReader.h"

namespace {

using commtest::Parameters;
using commtest::ServerThread;

TEST(ComSidlRecordReader, WalksASoundBodyInPlace) {
  const VelComSidlMessage items = {VelComSidlItem::Int(-3), VelComSidlItem::Double(0.25),
                                   VelComSidlItem::String("h\xc3\xa9"),
                                   VelComSidlItem::Binary(std::string("\0\1", 2)),
                                   VelComSidlItem::Binary("")};
  const std::string frame = commtest::Frame(kVelComSidlAnswerRecord, items);
  const char* body = frame.data() + 4;
  const size_t size = frame.size() - 4;
  uint8_t kind = 0;
  size_t count = 0;
  ASSERT_EQ(VelComSidlRecordReader::Check(body, size, &kind, &count), S_OK);
  EXPECT_EQ(kind, kVelComSidlAnswerRecord);
  EXPECT_EQ(count, items.size());

  VelComSidlRecordReader reader(body, size);
  size_t left = size - 2;
  for (const VelComSidlItem& expected : items) {
    EXPECT_EQ(reader.BytesLeft(), left);
    VelComSidlItemView view;
    ASSERT_TRUE(reader.Peek(&view));
    ASSERT_EQ(view.kind, expected.kind);
    switch (view.kind) {
      case VelComSidlDoubleItem: EXPECT_EQ(view.doubleValue, expected.doubleValue); break;
      case VelComSidlIntItem: EXPECT_EQ(view.intValue, expected.intValue); break;
      default:
        EXPECT_EQ(std::string(view.data, view.size), expected.bytes);
        // In place: the bytes are the body's own.
        EXPECT_TRUE(view.data >= body && view.data + view.size <= body + size);
        break;
    }
    ASSERT_TRUE(reader.Next());
    left -= expected.EncodedSize();
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.BytesLeft(), 0u);
  EXPECT_FALSE(reader.Next());
}

TEST(ComSidlRecordReader, StopsAtDamageWithoutReadingPastIt) {
  // Bodies whose first item is sound and whose second is not.
  const std::string bodies[] = {
      std::string("Q\x02\x01\x00\x00\x00\x02\x01", 8),              // int cut short
      std::string("Q\x02\x01\x00\x00\x00\x03\xff\xff\xff\xff", 11),  // count past the end
      std::string("Q\x02\x01\x00\x00\x00\x07", 7),                  // unknown tag
      std::string("Q\x02\x01\x00\x00\x00\x01\x00\x00", 9),          // double cut short
  };
  for (const std::string& body : bodies) {
    EXPECT_EQ(VelComSidlRecordReader::Check(body.data(), body.size()), E_FAIL);
    // A copy of exactly the body's size, so a read past it is seen.
    std::unique_ptr<char[]> exact(new char[body.size()]);
    std::memcpy(exact.get(), body.data(), body.size());
    VelComSidlRecordReader reader(exact.get(), body.size());
    VelComSidlItemView view;
    ASSERT_TRUE(reader.Peek(&view));
    EXPECT_EQ(view.intValue, 1);
    ASSERT_TRUE(reader.Next());
    EXPECT_FALSE(reader.Peek(&view));
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.AtEnd());
  }
}

// A query of `items` empty binary items, written and read back whole.
void ExchangeEmptyItems(VelIComSidlStreamTube* tube, int items) {
  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(tube->GetQueryStream(&q), S_OK);
  VelIComSidlOutputStream_var query;
  query.Attach(q);
  ASSERT_EQ(query->BeginStream(), S_OK);
  for (int i = 0; i < items; ++i) ASSERT_EQ(query->WriteBinary("", 0), S_OK);
  ASSERT_EQ(query->EndStream(), S_OK);
  query = nullptr;
  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(tube->GetAnswerStream(&a), S_OK);
  VelIComSidlInputStream_var answer;
  answer.Attach(a);
  ASSERT_EQ(answer->BeginStream(), S_OK);
  EXPECT_EQ(answer->GetAvailableBytes(), unsigned(items) * 5);
  char buffer[4];
  for (int i = 0; i < items; ++i) {
    unsigned int count = 1;
    ASSERT_EQ(answer->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
    ASSERT_EQ(count, 0u);
  }
  EXPECT_EQ(answer->EndStream(), S_OK);
}

constexpr int kItems = 1000000;
constexpr size_t kBody = 2 + 5 * size_t(kItems);

TEST(LiveTubeMemory, AMillionEmptyItemsCostAFewTimesTheirBytes) {
  Parameters p;
  p.Set("SidlTubeKind", "loopback").Set("SidlMaxRecordSize", std::to_string(8 << 20));
  HRESULT made = E_FAIL;
  VelIComSidlStreamTube_var tube = commtest::MakeTube(p, &made);
  ASSERT_EQ(made, S_OK);
  commtest::ResetPeak();
  ExchangeEmptyItems(tube.GetPointer(), kItems);
  // The frame grows by doubling as it is written: at most about two and a
  // half times its size at the moment it grows.
  EXPECT_LE(commtest::PeakAboveStart(), 3 * kBody);
}

TEST(LiveTubeMemory, TheServerAndTheTcpTubeHoldAFewCopiesOfARecord) {
  VelComSidlTcpServer::Options options;
  options.lifetimeMs = 60000;
  options.maxRecord = 8 << 20;
  ServerThread server(options);
  ASSERT_TRUE(server.Listening());
  Parameters p;
  p.Set("SidlTubeKind", "tcp").Set("SidlPort", std::to_string(server.Port()));
  p.Set("SidlMaxRecordSize", std::to_string(8 << 20)).Set("SidlTimeout", "30000");
  HRESULT made = E_FAIL;
  VelIComSidlStreamTube_var tube = commtest::MakeTube(p, &made);
  ASSERT_EQ(made, S_OK);
  commtest::ResetPeak();
  ExchangeEmptyItems(tube.GetPointer(), kItems);
  // The client's growing frame, the server's body and answer, the client's
  // answer: never all of them at their largest at once.
  EXPECT_LE(commtest::PeakAboveStart(), 5 * kBody);
}

// A server that answers its first connection with the header of an answer
// of 2 MiB, and echoes on its second one.
class HugeAnswerServer : public commtest::ScriptedServer {
 public:
  HugeAnswerServer()
      : ScriptedServer({std::string("\x00\x00\x20\x00" "A\x02", 6),
                        commtest::Frame(kVelComSidlAnswerRecord, {VelComSidlItem::Int(2)})}) {}
};

TEST(LiveTubeMemory, AnAnswerThatCannotBeHeldFailsThatExchangeOnly) {
  HugeAnswerServer server;
  Parameters p;
  p.Set("SidlTubeKind", "tcp").Set("SidlPort", std::to_string(server.port));
  p.Set("SidlTimeout", "5000");
  HRESULT made = E_FAIL;
  VelIComSidlStreamTube_var tube = commtest::MakeTube(p, &made);
  ASSERT_EQ(made, S_OK);
  auto exchange = [&](int value) {
    VelIComSidlOutputStream* q = nullptr;
    EXPECT_EQ(tube->GetQueryStream(&q), S_OK);
    VelIComSidlOutputStream_var query;
    query.Attach(q);
    query->BeginStream();
    query->WriteInt(value);
    return query->EndStream();
  };
  commtest::FailAllocationsFrom(1 << 20);
  const HRESULT failed = exchange(1);
  commtest::FailAllocationsFrom(0);
  EXPECT_EQ(failed, E_FAIL);
  VelIComSidlInputStream* a = nullptr;
  EXPECT_EQ(tube->GetAnswerStream(&a), E_FAIL);
  // The next query goes out on a new connection and is answered.
  EXPECT_EQ(exchange(2), S_OK);
  ASSERT_EQ(tube->GetAnswerStream(&a), S_OK);
  VelIComSidlInputStream_var answer;
  answer.Attach(a);
  int got = 0;
  answer->BeginStream();
  EXPECT_EQ(answer->ReadInt(got), S_OK);
  EXPECT_EQ(got, 2);
}

}  // namespace
