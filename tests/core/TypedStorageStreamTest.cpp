// The typed storage streams: recording items into a storage stream through
// the output stream contract and reading them back through the input one.
#include <gtest/gtest.h>

#include <bit>

#include "CoreTestStreams.h"
#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyInputStreamFromEndianSafeStream.h"
#include "VelOmyOutputStreamTraceAsEndianSafeStream.h"
#include "VelReportCapture.h"

namespace {

const char kFactoryFile[] = "Tessaline\\Brannock.m\\src\\TessalineStreamFactory";
const char kOutputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyOutputStreamTraceAsEndianSafeStream";
const char kInputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyInputStreamFromEndianSafeStream";
// A record starts with a byte for the byte order of the machine that wrote it, so the byte
// comparisons below need the mark of the platform the test runs on.
constexpr int kMark = std::endian::native == std::endian::little ? 'L' : 'B';

// The handler's reference count, seen from outside.
unsigned long References(VelOmyStreamHandler* h) {
  // Release returns the count that is left, so taking a reference and dropping it again reads the
  // count without changing it. The caller must hold a reference of its own, or this Release would
  // destroy the handler.
  h->AddRef();
  return h->Release();
}

}  // namespace

TEST(TypedStorageStream, FactoriesRefuseANullStream) {
  VelReportCapture capture;
  EXPECT_FALSE(TessalineStreamFactory::CreateOutputStreamToVelStream(nullptr));
  EXPECT_FALSE(TessalineStreamFactory::CreateInputStreamFromVelStream(nullptr));
  // Exactly one report for each call, both from the factory's file. The constructors report a null
  // stream too, so a factory that went on to create the objects would raise the count.
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.reports[0].file, kFactoryFile);
  EXPECT_EQ(capture.reports[1].file, kFactoryFile);
}

TEST(TypedStorageStream, TheFactoryHandsOverTheOnlyReference) {
  ScopedHandler h;
  // Taken before the streams exist, as the base for the two comparisons below.
  unsigned long before = References(h);
  {
    VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
    VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
    ASSERT_TRUE(out && in);
    EXPECT_STREQ(out->IsA(), "VelOmyOutputStreamTraceAsEndianSafeStream");
    EXPECT_STREQ(in->IsA(), "VelOmyInputStreamFromEndianSafeStream");
    EXPECT_TRUE(out->IsAKindOf("VelOmyOutputStreamTraceAsEndianSafeStream"));
    EXPECT_TRUE(out->IsAKindOf("VelIComSidlOutputStream"));
    EXPECT_EQ(VelOmyInputStreamFromEndianSafeStream::CreateItself(), nullptr);
    // Each of the two stream objects holds one reference to the handler, which keeps it alive for
    // as long as they are.
    EXPECT_EQ(References(h), before + 2);
    // The registry answers the contract on the object itself.
    VelIComSidlOutputStream_var queried(static_cast<VelBaseUnknown*>(out.GetPointer()));
    EXPECT_EQ(queried.GetPointer(), out.GetPointer());
  }
  // If a factory kept an extra reference to its object, the object would outlive its variable and
  // the count would stay above the starting value.
  EXPECT_EQ(References(h), before);  // both objects are gone
}

TEST(TypedStorageStream, RoundTripsTheItemsInOrder) {
  ScopedHandler h;
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
  ASSERT_EQ(out->BeginStream(), S_OK);
  EXPECT_EQ(out->WriteInt(-7), S_OK);
  EXPECT_EQ(out->WriteDouble(1e300), S_OK);
  EXPECT_EQ(out->WriteString("query"), S_OK);
  EXPECT_EQ(out->WriteBinary("abc", 3), S_OK);  // one payload in two calls,
  EXPECT_EQ(out->WriteBinary("de", 2), S_OK);   // read back as two items
  EXPECT_EQ(out->WriteBinary("", 0), S_OK);
  EXPECT_EQ(out->EndStream(), S_OK);

  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
  ASSERT_EQ(in->BeginStream(), S_OK);
  int i = 0;
  double d = 0;
  VelUnicodeString text;
  char buffer[8];
  unsigned int count = 0;
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(in->ReadString(text), E_FAIL);  // another kind: left in place
  EXPECT_EQ(in->ReadDouble(d), S_OK);
  EXPECT_EQ(d, 1e300);
  EXPECT_EQ(in->ReadString(text), S_OK);
  EXPECT_EQ(text, "query");
  // S_FALSE says that the item ended within this call, as 3 bytes fit into the buffer of 8. Each
  // write stays an item of its own, so "abc" and "de" are not joined.
  EXPECT_EQ(in->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(std::string(buffer, count), "abc");
  EXPECT_EQ(in->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(std::string(buffer, count), "de");
  // The empty item takes a read like the others; left unread, it would make EndStream below answer
  // S_FALSE.
  EXPECT_EQ(in->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(in->EndStream(), S_OK);  // everything was read
}

TEST(TypedStorageStream, EndStreamTellsWhetherItemsWereLeft) {
  ScopedHandler h;
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
  out->BeginStream();
  out->WriteInt(1);
  out->WriteInt(2);
  out->EndStream();
  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
  int i = 0;
  in->BeginStream();
  in->ReadInt(i);
  // One of the two ints is still unread. S_FALSE is a success code, so a caller that tests only
  // with FAILED does not notice the leftover item.
  EXPECT_EQ(in->EndStream(), S_FALSE);
  // A new BeginStream reads the record again from its start.
  in->BeginStream();
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 1);
  in->BeginStream();  // again while open: starts over
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(in->ReadInt(i), S_OK);
  // Only the pass since the latest BeginStream counts, and it has read both ints.
  EXPECT_EQ(in->EndStream(), S_OK);
}

TEST(TypedStorageStream, ReleasingWithoutEndStreamStillClosesTheRecord) {
  ScopedHandler h;
  {
    VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
    out->BeginStream();
    out->WriteInt(1);
  }
  // Seven bytes: the mark, tag 2, the int 1 in four bytes with the lowest first, and the closing
  // tag 5, which the release has written here in place of EndStream.
  EXPECT_EQ(StreamBytes(h), Bytes({kMark, 2, 1, 0, 0, 0, 5}));
}

TEST(TypedStorageStream, ANewRecordWritesOverTheOldOne) {
  ScopedHandler h;
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
  EXPECT_EQ(out->EndStream(), S_OK);  // nothing open: nothing written
  EXPECT_EQ(StreamBytes(h), "");

  out->BeginStream();
  out->WriteString("a longer first record");
  // A second BeginStream closes the open record, then starts over at the start.
  out->BeginStream();
  out->WriteInt(9);
  out->EndStream();
  std::string bytes = StreamBytes(h);
  // At least 7 and not exactly 7, because the older, longer record is overwritten but not cut off.
  // Only the new record's own bytes are compared.
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(bytes.substr(0, 7), Bytes({kMark, 2, 9, 0, 0, 0, 5}));

  // Readers stop at the new end tag; what the old record left after it is not read.
  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
  VelTestOutput sink;
  // This reader plays the whole record into the sink, so an item surviving from the old record
  // would show up among the calls.
  VelOmyEndianSafeStreamWithTypes reader(h);
  EXPECT_EQ(reader.Extract(&sink), S_OK);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin", "int 9", "end"}));
  int i = 0;
  // BeginStream goes back to the start of the record, so it does not matter that Extract has
  // already read through the same handler.
  in->BeginStream();
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(in->EndStream(), S_OK);
}

TEST(TypedStorageStream, CallsOutOfSequenceAreRefused) {
  VelReportCapture capture;
  ScopedHandler h;
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
  int i = 0;
  double d = 0;
  VelUnicodeString text;
  char byte;
  unsigned int count = 0;
  // Neither stream has begun, and each refused call makes one report: 4 writes, 4 reads and the
  // reader's EndStream give the 9 below. The writer's EndStream is left out, since it succeeds
  // when nothing is open.
  EXPECT_EQ(out->WriteInt(1), E_UNEXPECTED);
  EXPECT_EQ(out->WriteDouble(1), E_UNEXPECTED);
  EXPECT_EQ(out->WriteString("a"), E_UNEXPECTED);
  EXPECT_EQ(out->WriteBinary("a", 1), E_UNEXPECTED);
  EXPECT_EQ(in->ReadInt(i), E_UNEXPECTED);
  EXPECT_EQ(in->ReadDouble(d), E_UNEXPECTED);
  EXPECT_EQ(in->ReadString(text), E_UNEXPECTED);
  EXPECT_EQ(in->ReadBinary(&byte, 1, &count), E_UNEXPECTED);
  EXPECT_EQ(in->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(capture.Count(), 9u);
  EXPECT_TRUE(capture.HasFile(kOutputFile));
  EXPECT_TRUE(capture.HasFile(kInputFile));
  // The refused writes must not leave even the mark byte behind.
  EXPECT_EQ(StreamBytes(h), "");

  // Cleared so that the message looked for next can only come from GetAvailableBytes.
  capture.Clear();
  EXPECT_EQ(in->GetAvailableBytes(), 0u);
  EXPECT_TRUE(capture.HasMessage(
      "VelOmyInputStreamFromEndianSafeStream::GetAvailableBytes is not implemented"));
}

TEST(TypedStorageStream, WithoutAStreamNothingBegins) {
  VelReportCapture capture;
  VelOmyOutputStreamTraceAsEndianSafeStream* out = new VelOmyOutputStreamTraceAsEndianSafeStream(nullptr);
  VelOmyInputStreamFromEndianSafeStream* in = new VelOmyInputStreamFromEndianSafeStream(nullptr);
  // Each constructor reports the null stream once, and each BeginStream reports again, which makes
  // the 4 below. EndStream adds no report, because no record was opened.
  EXPECT_EQ(capture.Count(), 2u);
  EXPECT_EQ(out->BeginStream(), E_UNEXPECTED);
  EXPECT_EQ(in->BeginStream(), E_UNEXPECTED);
  EXPECT_EQ(out->EndStream(), S_OK);
  EXPECT_EQ(capture.Count(), 4u);
  // The objects are held by plain pointers here, so the test has to drop their references itself.
  out->Release();
  in->Release();
}

TEST(TypedStorageStream, FailuresOfTheRecordArePassedOn) {
  VelReportCapture capture;
  ScopedHandler h;
  VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
  out->BeginStream();
  // The string is refused as a whole: no tag, length or partial text may reach the record, or the
  // items written after it could not be read.
  EXPECT_EQ(out->WriteString(VelUnicodeString(std::string(70000, 'x'))), E_INVALIDARG);
  EXPECT_EQ(out->WriteInt(3), S_OK);  // the record stays open and sound
  out->EndStream();
  // Comparing the entire stream shows that the int directly follows the mark, with no trace of the
  // refused string before or after it.
  EXPECT_EQ(StreamBytes(h), Bytes({kMark, 2, 3, 0, 0, 0, 5}));
}
