// The typed record format: its bytes, reading items back by kind, replaying
// a record with Extract, records of the other byte order, and damaged records.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "CoreTestStreams.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelReportCapture.h"

namespace {

// Checks the typed stream class against exact bytes: a record is a byte-order mark, then items
// that each open with a one-byte tag, then the end tag 5. Tests get a record from Written, which
// lets the class write it into a memory handler, or build it by hand from Bytes and Native. They
// read it back with the typed Read calls after ReadEndian, or replay it with Extract into an
// output that logs its calls. Handlers are declared before the streams that use them, so a
// stream's destructor still finds its storage.
const char kFile[] = "Tessaline\\Brannock.m\\src\\VelOmyEndianSafeStreamWithTypes";
const char kUnknownTag[] = "Unknwon VelOmyEndianSafeStreamDataType";
// The byte WriteEndian is expected to put first. It follows the host, so the expected records hold
// on machines of either order.
constexpr int kMark = std::endian::native == std::endian::little ? 'L' : 'B';
// The mark of the opposite order; a record that opens with it must have its numbers swapped on
// reading.
constexpr int kOtherMark = std::endian::native == std::endian::little ? 'B' : 'L';

// Bytes of a value in this machine's order.
template <class T>
std::string Native(T value) {
  // The length is passed explicitly so that zero bytes are kept. T sets the width: Native<int>(7)
  // gives 4 bytes and Native<uint16_t>(3) gives 2, so callers name the type wherever the format
  // fixes one.
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A record of items written by the stream class.
template <class Write>
std::string Written(Write write) {
  // The inner block destroys the writer before the bytes are taken. No call here writes the end
  // tag, yet the expected records end in 5: the destructor adds it, and without the block it would
  // be absent.
  ScopedHandler h;
  {
    VelOmyEndianSafeStreamWithTypes s(h);
    EXPECT_EQ(s.WriteEndian(), S_OK);
    write(s);
  }
  return StreamBytes(h);
}

// Extract is called without ReadEndian because it deals with the mark itself. The calls are
// returned even when it fails, so a test can see how far the output got.
std::vector<std::string> Extracted(const std::string& record, HRESULT expected = S_OK) {
  ScopedHandler h(record);
  VelOmyEndianSafeStreamWithTypes s(h);
  VelTestOutput out;
  EXPECT_EQ(s.Extract(&out), expected);
  return out.calls;
}

}  // namespace

TEST(EndianSafeStream, WritesTheRecordLayout) {
  // On a little-endian host these are 13 bytes: the mark, 2 and 7 0 0 0 for the int, 3 and 3 0 and
  // abc for the string, then 5. A string count takes 2 bytes, a binary count 4.
  EXPECT_EQ(Written([](VelOmyEndianSafeStreamWithTypes& s) {
              EXPECT_EQ(s.WriteInt(7), S_OK);
              EXPECT_EQ(s.WriteString("abc"), S_OK);
            }),
            Bytes({kMark}) + "\x02" + Native<int>(7) + "\x03" + Native<uint16_t>(3) + "abc\x05");

  // 300 does not fit in one byte, so the upper byte of both count sizes is exercised too.
  std::string blob(300, 'x');
  EXPECT_EQ(Written([&](VelOmyEndianSafeStreamWithTypes& s) {
              EXPECT_EQ(s.WriteDouble(-2.5), S_OK);
              EXPECT_EQ(s.WriteBinary(blob.data(), int(blob.size())), S_OK);
              // A null pointer is accepted when the size is 0, and the item is still stored as a
              // tag and a zero count.
              EXPECT_EQ(s.WriteBinary(nullptr, 0), S_OK);
              EXPECT_EQ(s.WriteString(VelUnicodeString(std::string(300, 'y'))), S_OK);
            }),
            Bytes({kMark}) + "\x01" + Native(-2.5) + "\x04" + Native<int>(300) + blob + "\x04" +
                Native<int>(0) + "\x03" + Native<uint16_t>(300) + std::string(300, 'y') + "\x05");

  // A reader writes nothing, not even an end tag.
  ScopedHandler h(Bytes({kMark, 5}));
  { VelOmyEndianSafeStreamWithTypes reader(h); }
  EXPECT_EQ(StreamBytes(h), Bytes({kMark, 5}));
}

TEST(EndianSafeStream, StartsAtTheBeginningWhateverThePosition) {
  ScopedHandler h(std::string("old content"));
  // The position is moved off the start, so the record can land at byte 0 only if the stream class
  // seeks there itself.
  h.get()->GetStream()->Seek(0, VEL_STREAM_SEEK_END, nullptr);
  {
    VelOmyEndianSafeStreamWithTypes s(h);
    s.WriteEndian();
  }
  // The stream is overwritten, not truncated: mark and end tag replace "ol" and the other 9 of the
  // 11 bytes stay.
  EXPECT_EQ(StreamBytes(h), Bytes({kMark, 5}) + std::string("old content").substr(2));
}

TEST(EndianSafeStream, RoundTripsEveryKind) {
  // 10 bytes for 7 characters, so a count taken in characters would cut the text short.
  const std::string utf8 = "h\xc3\xa9llo \xe2\x82\xac";
  std::string record = Written([&](VelOmyEndianSafeStreamWithTypes& s) {
    s.WriteInt(INT32_MIN);
    s.WriteDouble(3.141592653589793);
    s.WriteString("");
    s.WriteString(VelUnicodeString(utf8));
    // The explicit size carries the zero byte through; treated as a C string, this item would be
    // empty.
    s.WriteBinary("\x00\xff", 2);
    s.WriteInt(-1);
  });
  ScopedHandler h(record);
  VelOmyEndianSafeStreamWithTypes s(h);
  ASSERT_EQ(s.ReadEndian(), S_OK);
  int i = 0;
  double d = 0;
  // A non-empty start value shows that reading the empty string really assigns it.
  VelUnicodeString text("untouched");
  char buffer[8];
  unsigned int count = 99;
  EXPECT_EQ(s.ReadInt(i), S_OK);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(s.ReadDouble(d), S_OK);
  EXPECT_EQ(d, 3.141592653589793);
  EXPECT_EQ(s.ReadString(text), S_OK);
  EXPECT_EQ(text, "");
  EXPECT_EQ(s.ReadString(text), S_OK);
  EXPECT_EQ(text.GetUTF8(), utf8);
  // S_FALSE is a success here: it says that the item has been read to its end.
  EXPECT_EQ(s.ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::string(buffer, 2), std::string("\x00\xff", 2));
  // Asking consumes nothing; the ReadInt that follows still finds its tag.
  EXPECT_EQ(s.StillHaveSomethigToRead(), S_OK);
  EXPECT_EQ(s.ReadInt(i), S_OK);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(s.StillHaveSomethigToRead(), E_FAIL);
  EXPECT_EQ(s.StillHaveSomethigToRead(), E_FAIL);  // the end stays the end
}

// Strings and binaries of every short length, written into a fresh stream
// (it grows with each item) and again over that record (in place), read
// back whole, exactly: the lengths around each way of copying them.
TEST(EndianSafeStream, EveryShortLengthRoundTripsFreshAndInPlace) {
  std::vector<std::string> texts;
  for (size_t n = 0; n <= 40; ++n) {
    std::string t(n, '\0');
    // The start letter moves on by 7 with each length, so neighbouring items differ in content as
    // well as size. Length 1 is "H", and length 3 starts at 21, giving "VWX".
    for (size_t i = 0; i < n; ++i) t[i] = char('A' + (n * 7 + i) % 50);
    texts.push_back(t);
  }
  ScopedHandler h;
  // Both passes share one handler. The second starts at byte 0 again and writes items of the same
  // sizes, so it replaces the first record without growing the stream.
  for (int pass = 0; pass < 2; ++pass) {
    {
      VelOmyEndianSafeStreamWithTypes s(h);
      ASSERT_EQ(s.WriteEndian(), S_OK);
      for (const std::string& t : texts) {
        ASSERT_EQ(s.WriteString(VelUnicodeString(t)), S_OK);
        ASSERT_EQ(s.WriteBinary(t.data(), int(t.size())), S_OK);
      }
    }
    VelOmyEndianSafeStreamWithTypes s(h);
    ASSERT_EQ(s.ReadEndian(), S_OK);
    for (const std::string& t : texts) {
      VelUnicodeString text;
      ASSERT_EQ(s.ReadString(text), S_OK) << pass << " " << t.size();
      EXPECT_EQ(text.GetUTF8(), t) << pass;
      char buffer[41] = {};
      unsigned int count = 99;
      // The capacity is exactly the item's size, which must already count as reading it whole. For
      // length 0 that means a capacity of 0 and still S_FALSE.
      ASSERT_EQ(s.ReadBinary(buffer, unsigned(t.size()), &count), S_FALSE) << pass << " " << t.size();
      EXPECT_EQ(std::string(buffer, count), t) << pass;
    }
    EXPECT_EQ(s.StillHaveSomethigToRead(), E_FAIL) << pass;
  }
}

TEST(EndianSafeStream, AReadOfTheWrongKindLeavesTheItem) {
  ScopedHandler h(Written([](VelOmyEndianSafeStreamWithTypes& s) { s.WriteInt(42); }));
  VelOmyEndianSafeStreamWithTypes s(h);
  s.ReadEndian();
  VelUnicodeString text("untouched");
  double d = 7;
  char byte;
  unsigned int count = 99;
  // A mismatched read must not consume the tag or the value, or the ReadInt at the end could not
  // return 42.
  EXPECT_EQ(s.ReadString(text), E_FAIL);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(s.ReadDouble(d), E_FAIL);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(s.ReadBinary(&byte, 1, &count), E_FAIL);
  // Unlike the text and the double, the count is not left alone on failure: it goes from 99 to 0.
  EXPECT_EQ(count, 0u);
  int i = 0;
  EXPECT_EQ(s.ReadInt(i), S_OK);
  EXPECT_EQ(i, 42);
}

TEST(EndianSafeStream, ReadsBinaryInPiecesAndStopsAtTheNextKind) {
  std::string blob(25, 'b');
  ScopedHandler h(Written([&](VelOmyEndianSafeStreamWithTypes& s) {
    s.WriteBinary(blob.data(), 25);
    s.WriteBinary("abc", 3);
    s.WriteBinary("defg", 4);
    s.WriteBinary(nullptr, 0);
    s.WriteInt(5);
  }));
  VelOmyEndianSafeStreamWithTypes s(h);
  s.ReadEndian();
  char buffer[100];
  unsigned int count = 0;
  // S_OK means that more of the same item is left, S_FALSE that it is finished. The 25 bytes come
  // as 10, 10 and 5; the items of 3 and 4 bytes stay separate although 100 would hold both.
  struct Step {
    unsigned int capacity;
    HRESULT result;
    unsigned int count;
  } steps[] = {{10, S_OK, 10}, {10, S_OK, 10}, {10, S_FALSE, 5},  // one item of 25
               {100, S_FALSE, 3}, {100, S_FALSE, 4},               // two items
               {100, S_FALSE, 0},                                  // the item of 0 bytes
               {100, S_FALSE, 0}};                                 // the int comes next
  for (const Step& step : steps) {
    // Reset before each step, so that a count of 0 proves it was written.
    count = 99;
    EXPECT_EQ(s.ReadBinary(buffer, step.capacity, &count), step.result);
    EXPECT_EQ(count, step.count);
  }
  // Running from binary items into another kind is answered once with S_FALSE and no bytes. The
  // next ReadBinary is an ordinary mismatch and fails, leaving the int in place.
  EXPECT_EQ(s.ReadBinary(buffer, 100, nullptr), E_FAIL);  // no longer right after binary
  int i = 0;
  EXPECT_EQ(s.ReadInt(i), S_OK);
  EXPECT_EQ(i, 5);
}

TEST(EndianSafeStream, ExtractReplaysTheRecord) {
  std::string record = Written([](VelOmyEndianSafeStreamWithTypes& s) {
    s.WriteInt(7);
    s.WriteDouble(0.5);
    s.WriteString("abc");
    s.WriteBinary(nullptr, 0);  // an item of 0 bytes writes nothing
    s.WriteBinary("xy", 2);
  });
  // Five items give four write calls, framed by the begin and end that Extract sends to the
  // output.
  EXPECT_EQ(Extracted(record), (std::vector<std::string>{"begin", "int 7", "double 0.5",
                                                         "string abc", "binary 2 xy", "end"}));
  EXPECT_EQ(Extracted(Bytes({kMark, 5})), (std::vector<std::string>{"begin", "end"}));
  // Nothing after the end tag is read; a record without one reads as complete.
  EXPECT_EQ(Extracted(Bytes({kMark, 5, 2, 1, 0, 0, 0})), (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(Extracted(Bytes({kMark, 2, 1, 0, 0, 0})),
            (std::vector<std::string>{"begin", "int 1", "end"}));
}

TEST(EndianSafeStream, ExtractSkipsAnUnknownTag) {
  VelReportCapture capture;
  // The size of an unknown item cannot be known, so just its tag byte is skipped. Here 9 has
  // nothing behind it, and the following 2 is taken as the tag of the int.
  std::string record = Bytes({kMark, 9}) + "\x02" + Native<int>(3) + "\x05";
  EXPECT_EQ(Extracted(record), (std::vector<std::string>{"begin", "int 3", "end"}));
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].message, kUnknownTag);
  EXPECT_EQ(capture.reports[0].file, kFile);
}

TEST(EndianSafeStream, ExtractStopsAtAFailingWriteWithTheOutputBegun) {
  VelReportCapture capture;
  ScopedHandler h(Written([](VelOmyEndianSafeStreamWithTypes& s) {
    s.WriteInt(1);
    s.WriteInt(2);
  }));
  VelOmyEndianSafeStreamWithTypes s(h);
  VelTestOutput out;
  // Calls are numbered from 0 and begin is call 0, so the second int is call 2.
  out.AnswerAt(2, E_NOTIMPL);  // the second WriteInt
  EXPECT_EQ(s.Extract(&out), E_NOTIMPL);
  // The failing call is logged as well, and no "end" follows: after a failure the output is not
  // closed.
  EXPECT_EQ(out.calls, (std::vector<std::string>{"begin", "int 1", "int 2"}));
  EXPECT_EQ(capture.Count(), 1u);

  capture.Clear();
  EXPECT_EQ(s.Extract(nullptr), E_UNEXPECTED);
  EXPECT_EQ(capture.Count(), 1u);
}

// Records written on a machine of the other byte order, made by hand.
TEST(EndianSafeStream, ReadsRecordsOfTheOtherByteOrder) {
  bool big = kOtherMark == 'B';
  auto order = [big](std::string bytes) {  // bytes given most significant first
    // The input is already big-endian, so it is reversed only when the foreign order is
    // little-endian.
    if (!big) std::reverse(bytes.begin(), bytes.end());
    return bytes;
  };
  // Tags, text and binary content are single bytes and have no order; the numbers and counts do.
  // Read unswapped on a little-endian host, the string count 0 3 would be 768 instead of 3.
  std::string record = Bytes({kOtherMark}) + "\x02" + order(Bytes({0xFF, 0xFF, 0xFE, 0xD4})) +  // -300
                       "\x01" + order(Bytes({0x3F, 0xF8, 0, 0, 0, 0, 0, 0})) +                 // 1.5
                       "\x03" + order(Bytes({0, 3})) + "abc" +                                  //
                       "\x04" + order(Bytes({0, 0, 0, 2})) + "xy" + "\x05";

  EXPECT_EQ(Extracted(record), (std::vector<std::string>{"begin", "int -300", "double 1.5",
                                                         "string abc", "binary 2 xy", "end"}));
  ScopedHandler h(record);
  VelOmyEndianSafeStreamWithTypes s(h);
  // A foreign mark is not an error; it makes the reads that follow swap their numbers.
  EXPECT_EQ(s.ReadEndian(), S_OK);
  int i = 0;
  double d = 0;
  VelUnicodeString text;
  char buffer[4];
  unsigned int count = 0;
  EXPECT_EQ(s.ReadInt(i), S_OK);
  EXPECT_EQ(i, -300);
  EXPECT_EQ(s.ReadDouble(d), S_OK);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(s.ReadString(text), S_OK);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(s.ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(std::string(buffer, count), "xy");
  EXPECT_EQ(s.StillHaveSomethigToRead(), E_FAIL);
}

// Damaged records: every count is checked against the data that is there.
TEST(EndianSafeStream, ADamagedRecordFailsWithoutReadingPastTheData) {
  // The cases include a count that misses by a single byte, 4 with 3 present, and a count that is
  // itself cut off after 2 of its 4 bytes.
  struct Case {
    const char* name;
    std::string record;
  } cases[] = {
      {"negative binary count", Bytes({kMark, 4}) + Native<int>(-5) + "abcdefgh" + "\x05"},
      {"binary count past the end", Bytes({kMark, 4}) + Native<int>(0x7FFFFFFF) + "abc"},
      {"binary count one too many", Bytes({kMark, 4}) + Native<int>(4) + "abc"},
      {"string count past the end", Bytes({kMark, 3}) + Native<uint16_t>(0xFFFF) + "abc"},
      {"truncated count", Bytes({kMark, 4, 1, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelReportCapture capture;
    // Extract: a failure, nothing of the item written, the output left begun.
    EXPECT_EQ(Extracted(c.record, E_FAIL), (std::vector<std::string>{"begin"}));

    ScopedHandler h(c.record);
    VelOmyEndianSafeStreamWithTypes s(h);
    s.ReadEndian();
    char buffer[16] = {};
    unsigned int count = 99;
    VelUnicodeString text("untouched");
    // Byte 0 is the mark, so byte 1 is the first tag. It selects the read that matches the item,
    // since a mismatch would fail for another reason than the damage.
    if (c.record[1] == 4) {
      EXPECT_TRUE(FAILED(s.ReadBinary(buffer, sizeof buffer, &count)));
      EXPECT_EQ(count, 0u);
    } else {
      EXPECT_TRUE(FAILED(s.ReadString(text)));
      EXPECT_EQ(text, "untouched");
    }
    EXPECT_EQ(s.StillHaveSomethigToRead(), E_FAIL);  // nothing more is read
    // The capture spans both the replay and the direct reads of this case, so only a lower bound
    // is checked.
    EXPECT_GE(capture.Count(), 1u);
  }
}

TEST(EndianSafeStream, RefusesWhatTheFormatCannotHoldAndStaysReadable) {
  VelReportCapture capture;
  std::string record = Written([](VelOmyEndianSafeStreamWithTypes& s) {
    s.WriteInt(1);
    // The 16-bit count ends at 65535, so this text is one byte too long and must be refused, not
    // cut.
    EXPECT_EQ(s.WriteString(VelUnicodeString(std::string(65536, 'z'))), E_INVALIDARG);
    EXPECT_EQ(s.WriteBinary("abc", -1), E_INVALIDARG);
    EXPECT_EQ(s.WriteBinary(nullptr, 3), E_INVALIDARG);
    EXPECT_EQ(s.WriteString(VelUnicodeString(std::string(65535, 'z'))), S_OK);  // the limit fits
    s.WriteInt(2);
  });
  // One report for each of the three refused writes; the string at the limit adds none.
  EXPECT_EQ(capture.Count(), 3u);
  EXPECT_TRUE(capture.HasFile(kFile));
  std::vector<std::string> calls = Extracted(record);
  // begin, int 1, the long string, int 2 and end: the refused items left no bytes between their
  // neighbours.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1], "int 1");
  // "string " is 7 characters, followed by the whole text.
  EXPECT_EQ(calls[2].size(), 7u + 65535u);
  EXPECT_EQ(calls[3], "int 2");
}

TEST(EndianSafeStream, AWriteThatFailsLeavesNothingOfTheItem) {
  VelReportCapture capture;
  ScopedHandler h;
  VelOmyEndianSafeStreamWithTypes s(h);
  s.WriteEndian();
  s.WriteInt(1);
  h.get()->GetStream()->_SetReadOnly(true);
  EXPECT_TRUE(FAILED(s.WriteInt(2)));
  EXPECT_TRUE(FAILED(s.WriteBinary("abc", 3)));
  EXPECT_TRUE(FAILED(s.WriteString("abc")));
  EXPECT_EQ(capture.Count(), 3u);
  // The writer is still alive, so no end tag is expected yet: mark, tag and int make 6 bytes. A
  // tag left by one of the failed writes would show up here.
  EXPECT_EQ(StreamBytes(h), Bytes({kMark, 2}) + Native<int>(1));
  // The writer's destructor still has to add the end tag when the test ends, so the stream is made
  // writable again first.
  h.get()->GetStream()->_SetReadOnly(false);
}

TEST(EndianSafeStream, AStreamThatCannotBePositionedIsFatal) {
  VelReportCapture capture;
  try {
    VelOmyEndianSafeStreamWithTypes s(nullptr);
    FAIL() << "no fatal report";
  } catch (const VelFatalReport& fatal) {
    // The message quotes the checked expression itself, so rewording that condition in the stream
    // class changes this text.
    EXPECT_STREQ(fatal.what(), "AssertionFailed:SUCCEEDED(_StreamHelper.Seek(OMX_SEEK_BEG, 0))");
    EXPECT_EQ(fatal.file, kFile);
  }
}
