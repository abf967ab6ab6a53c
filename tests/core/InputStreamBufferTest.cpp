// The buffer input stream: a snapshot of a storage stream handed out as raw
// bytes, native 4-byte ints and 16-bit-counted strings.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "CoreTestStreams.h"
#include "TessalineStreamFactory.h"
#include "VelOmyInputStreamBuffer.h"
#include "VelReportCapture.h"

namespace {

// Checks the input stream that hands out a storage stream's raw bytes. The data has no tags, so
// each test must read in the order in which the bytes were laid down. When ReadBinary or ReadInt
// takes the last byte it succeeds with S_FALSE; past the end, ReadInt and ReadString fail while
// ReadBinary keeps answering S_FALSE and leaves the count alone. Over gets the stream from the
// factory, and WatchedBuffer is derived to show which calls the typed reads make.
VelIComSidlInputStream_var Over(VelOmyStreamHandler* h) {
  return TessalineStreamFactory::CreateStreamToBufferInputStream(h);
}

// A buffer stream that sees every ReadBinary: its capacity, and the bytes
// it delivers in upper case.
class WatchedBuffer : public VelOmyInputStreamBuffer {
 public:
  using VelOmyInputStreamBuffer::VelOmyInputStreamBuffer;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    // Recorded before the base call, so that a read which fails is listed too.
    capacities.push_back(capacity);
    const HRESULT hr = VelOmyInputStreamBuffer::ReadBinary(buffer, capacity, count);
    // The count pointer may be null, and the number of delivered bytes is known only after
    // success.
    if (SUCCEEDED(hr) && count)
      for (unsigned int i = 0; i < *count; ++i) buffer[i] = char(std::toupper(static_cast<unsigned char>(buffer[i])));
    return hr;
  }
  std::vector<unsigned int> capacities;
};

}  // namespace

TEST(InputStreamBuffer, ReadBinaryDeliversUpToTheCapacity) {
  ScopedHandler h(std::string("0123456789"));
  VelIComSidlInputStream_var in = Over(h);
  ASSERT_TRUE(in);
  EXPECT_STREQ(in->IsA(), "VelOmyInputStreamBuffer");
  char buffer[16];
  unsigned int count = 0;
  // A null bytes entry marks the read after the end, where the count keeps its preset value.
  // S_FALSE alone does not tell whether bytes arrived: the fourth read brings 2, the fifth none,
  // so a caller has to preset the count.
  struct Step {
    unsigned int capacity;
    HRESULT result;
    unsigned int count;
    const char* bytes;
  } steps[] = {{0, S_OK, 0, ""},      {4, S_OK, 4, "0123"},      {4, S_OK, 4, "4567"},
               {4, S_FALSE, 2, "89"}, {4, S_FALSE, 777, nullptr}};  // count left as it was
  for (const Step& step : steps) {
    count = 777;
    EXPECT_EQ(in->ReadBinary(buffer, step.capacity, &count), step.result);
    EXPECT_EQ(count, step.count);
    if (step.bytes) {
      EXPECT_EQ(std::string(buffer, count), step.bytes);
    }
  }
  // BeginStream starts the data over; a read of exactly what is there ends it.
  EXPECT_EQ(in->BeginStream(), S_OK);
  EXPECT_EQ(in->ReadBinary(buffer, 10, &count), S_FALSE);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(in->EndStream(), S_OK);
}

TEST(InputStreamBuffer, ReadsIntsAndStrings) {
  // The layout is 7 in 4 bytes, count 3 with "abc", count 0, then -2 in 4 bytes: 15 bytes in all.
  std::string bytes;
  int seven = 7, last = -2;
  bytes.append(reinterpret_cast<const char*>(&seven), 4);
  uint16_t three = 3, zero = 0;
  bytes.append(reinterpret_cast<const char*>(&three), 2);
  bytes += "abc";
  bytes.append(reinterpret_cast<const char*>(&zero), 2);
  bytes.append(reinterpret_cast<const char*>(&last), 4);
  ScopedHandler h(bytes);
  VelIComSidlInputStream_var in = Over(h);
  int i = 0;
  VelUnicodeString text("x");
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(in->ReadString(text), S_OK);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(in->ReadString(text), S_OK);
  EXPECT_EQ(text, "");
  // The value is valid although the result is not S_OK; callers should test for success, not for
  // S_OK.
  EXPECT_EQ(in->ReadInt(i), S_FALSE);  // the last 4 bytes
  EXPECT_EQ(i, -2);
  EXPECT_EQ(in->ReadInt(i), E_FAIL);
  EXPECT_EQ(in->ReadString(text), E_FAIL);
}

TEST(InputStreamBuffer, EveryByteIsReadThroughReadBinary) {
  std::string bytes;
  // The int and the counts pass through the upper-casing as well. They survive because their
  // bytes, 7, 2 and 0, are not letters.
  int seven = 7;
  bytes.append(reinterpret_cast<const char*>(&seven), 4);
  for (const char* text : {"hi", ""}) {
    uint16_t length = uint16_t(std::strlen(text));
    bytes.append(reinterpret_cast<const char*>(&length), 2);
    bytes += text;
  }
  ScopedHandler h(bytes);
  // Built directly because the factory creates the plain class; the test therefore has to call
  // Release itself.
  WatchedBuffer* in = new WatchedBuffer(h);
  int i = 0;
  VelUnicodeString text;
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(in->ReadString(text), S_OK);
  EXPECT_EQ(text, "HI");  // the text as the derived stream delivered it
  // This string ends the data, yet S_OK is expected, unlike ReadInt on the last bytes.
  EXPECT_EQ(in->ReadString(text), S_OK);
  EXPECT_EQ(text, "");
  // 4 for the int, then 2 for a count and 2 for "hi", then 2 for a count and 0 for the empty text,
  // which is still requested.
  EXPECT_EQ(in->capacities, (std::vector<unsigned int>{4, 2, 2, 2, 0}));
  in->Release();
}

TEST(InputStreamBuffer, ShortReadsFailAndDamagedCountsReadNothing) {
  ScopedHandler h(std::string("abc"));
  VelIComSidlInputStream_var in = Over(h);
  int i = 5;
  EXPECT_EQ(in->ReadInt(i), E_FAIL);  // 3 bytes left: consumed, value untouched
  EXPECT_EQ(i, 5);
  char byte;
  unsigned int count = 0;
  EXPECT_EQ(in->ReadBinary(&byte, 1, &count), S_FALSE);

  // A string that announces more bytes than are there.
  ScopedHandler damaged(Bytes({0xFF, 0xFF}) + "abc");
  VelIComSidlInputStream_var in2 = Over(damaged);
  VelUnicodeString text("untouched");
  EXPECT_EQ(in2->ReadString(text), E_FAIL);
  EXPECT_EQ(text, "untouched");
  count = 7;
  EXPECT_EQ(in2->ReadBinary(&byte, 1, &count), S_FALSE);  // what was there is consumed
  EXPECT_EQ(count, 7u);

  ScopedHandler empty;
  VelIComSidlInputStream_var in3 = Over(empty);
  count = 9;
  // An empty stream is no error for ReadBinary: it reports the end at once, while the typed reads
  // fail.
  EXPECT_EQ(in3->ReadBinary(&byte, 1, &count), S_FALSE);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(in3->ReadInt(i), E_FAIL);
  EXPECT_EQ(in3->ReadString(text), E_FAIL);
  EXPECT_EQ(in3->BeginStream(), S_OK);
}

TEST(InputStreamBuffer, HoldsASnapshotAndLeavesTheStreamAtItsStart) {
  ScopedHandler h(std::string("abcd"));
  // Moved to the end so that the test fails if the snapshot were taken from the current position
  // on.
  h.get()->GetStream()->Seek(0, VEL_STREAM_SEEK_END, nullptr);
  VelIComSidlInputStream_var in = Over(h);
  EXPECT_EQ(h.get()->GetStream()->Position(), 0u);
  // The position is 0, so this replaces all four original bytes. The buffer must still deliver
  // "abcd".
  h.get()->GetStream()->Write("XYZW!", 5, nullptr);
  char buffer[8];
  unsigned int count = 0;
  EXPECT_EQ(in->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(std::string(buffer, count), "abcd");
}

TEST(InputStreamBuffer, WhatItDoesNotOffer) {
  VelReportCapture capture;
  ScopedHandler h(std::string("12345678"));
  VelIComSidlInputStream_var in = Over(h);
  double d = 4.5;
  EXPECT_EQ(in->ReadDouble(d), E_NOTIMPL);
  EXPECT_EQ(d, 4.5);
  // Checked before GetAvailableBytes because the two refusals differ: ReadDouble returns E_NOTIMPL
  // silently, whereas GetAvailableBytes can only return 0 and files a report.
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_EQ(in->GetAvailableBytes(), 0u);
  EXPECT_TRUE(capture.HasMessage("Not implemented"));
  EXPECT_TRUE(capture.HasFile("Tessaline\\Brannock.m\\src\\VelOmyInputStreamBuffer"));
}

TEST(InputStreamBuffer, ANullStreamIsRefused) {
  VelReportCapture capture;
  // The factory turns a null stream into an empty result and a report. The constructor called
  // below has no result to return, so it raises a fatal report instead.
  EXPECT_FALSE(Over(nullptr));
  EXPECT_TRUE(capture.HasFile("Tessaline\\Brannock.m\\src\\TessalineStreamFactory"));
  try {
    VelOmyInputStreamBuffer* in = new VelOmyInputStreamBuffer(nullptr);
    in->Release();
    FAIL() << "no fatal report";
  } catch (const VelFatalReport& fatal) {
    EXPECT_STREQ(fatal.what(), "AssertionFailed:iInput");
  }
}
