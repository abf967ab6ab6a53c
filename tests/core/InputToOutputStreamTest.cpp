// Copying an input stream into an output stream: by bytes, and item by item
// out of a stored typed record read through the buffer input stream.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "CoreTestStreams.h"
#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyInputToOutputStream.h"
#include "VelOmyInputToOutputStreamWithTypes.h"
#include "VelReportCapture.h"

namespace {

// Tests two copiers that are built over an input stream and run by calling Extract with the
// output. The plain one passes the bytes on as binary pieces without looking at them; the typed
// one takes the mark and tags out of the raw bytes and calls the write that fits each item. The
// output logs its calls, so most tests compare call lists: a copy that succeeds runs from "begin"
// to "end", and one that fails stops before "end".
constexpr int kMark = std::endian::native == std::endian::little ? 'L' : 'B';
// Opens the hand-made records whose numbers must be swapped.
constexpr int kOtherMark = std::endian::native == std::endian::little ? 'B' : 'L';

template <class T>
std::string Native(T value) {
  // The width comes from T, so string counts need uint16_t and binary counts int.
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The typed copy of `record`, read through the buffer input stream.
std::vector<std::string> TypedCopy(const std::string& record, HRESULT expected = S_OK) {
  // Declared first so that the storage outlives the copier reading from it. The calls are returned
  // whatever the result, which lets failing copies be inspected.
  ScopedHandler h(record);
  VelOmyInputToOutputStreamWithTypes copy(TessalineStreamFactory::CreateStreamToBufferInputStream(h));
  VelTestOutput out;
  EXPECT_EQ(copy.Extract(VelIComSidlOutputStream_var(&out)), expected);
  return out.calls;
}

}  // namespace

TEST(InputToOutputStream, CopiesBytesInChunksAndEndsBothStreams) {
  ByteInputStream input(std::string(5000, 'q'));
  VelTestOutput out;
  // The braces matter: with parentheses this line would declare a function that takes a reference
  // parameter named input.
  VelOmyInputToOutputStream copy{VelIComSidlInputStream_var(&input)};
  VelIComSidlOutputStream_var target(&out);
  EXPECT_EQ(copy.Extract(target), S_OK);
  // 5000 bytes go out as 2047, 2047 and 906. A binary write of 0 bytes then closes the data, and
  // with begin and end that makes six calls.
  ASSERT_EQ(out.calls.size(), 6u);
  EXPECT_EQ(out.calls[0], "begin");
  EXPECT_EQ(out.calls[1], "binary 2047 " + std::string(2047, 'q'));
  EXPECT_EQ(out.calls[2], "binary 2047 " + std::string(2047, 'q'));
  EXPECT_EQ(out.calls[3], "binary 906 " + std::string(906, 'q'));
  EXPECT_EQ(out.calls[4], "binary 0");
  EXPECT_EQ(out.calls[5], "end");
  EXPECT_EQ(input.begun, 1);
  EXPECT_EQ(input.ended, 1);
}

TEST(InputToOutputStream, AnInputThatCannotCountGivesOnlyTheClosingItem) {
  VelReportCapture capture;
  ScopedHandler h(Bytes({kMark, 2, 1, 0, 0, 0, 5}));
  VelOmyInputToOutputStream copy(TessalineStreamFactory::CreateInputStreamFromVelStream(h));
  VelTestOutput out;
  VelIComSidlOutputStream_var target(&out);
  // Seven bytes are stored but none is copied, and the result is still S_OK. Success therefore
  // does not prove that data moved when the input cannot tell how much it holds.
  EXPECT_EQ(copy.Extract(target), S_OK);
  EXPECT_EQ(out.calls, (std::vector<std::string>{"begin", "binary 0", "end"}));

  // The closing write's failure is the result; a missing stream is refused.
  VelTestOutput failing;
  // Call 0 is begin. With nothing to copy, call 1 is the closing write.
  failing.AnswerAt(1, E_NOTIMPL);
  VelIComSidlOutputStream_var failingTarget(&failing);
  EXPECT_EQ(copy.Extract(failingTarget), E_NOTIMPL);
  VelIComSidlOutputStream_var none;
  EXPECT_EQ(copy.Extract(none), E_UNEXPECTED);
  VelOmyInputToOutputStream noInput{VelIComSidlInputStream_var()};
  EXPECT_EQ(noInput.Extract(target), E_UNEXPECTED);
}

TEST(InputToOutputStreamWithTypes, CopiesEachItemWithTheWriteOfItsKind) {
  // The binary item of 0 bytes is passed on as "binary 0", whereas Extract of the typed stream
  // class drops such an item.
  std::string record = Bytes({kMark, 2}) + Native<int>(7) + "\x03" + Native<uint16_t>(3) + "abc" +
                       "\x04" + Native<int>(0) + "\x04" + Native<int>(2) + "xy" + "\x05";
  EXPECT_EQ(TypedCopy(record), (std::vector<std::string>{"begin", "int 7", "string abc", "binary 0",
                                                         "binary 2 xy", "end"}));
  // It stops at the end tag even when bytes follow; without one, at the end of the data.
  EXPECT_EQ(TypedCopy(Bytes({kMark, 5, 2, 1, 0, 0, 0})), (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(TypedCopy(Bytes({kMark, 2, 1, 0, 0, 0})),
            (std::vector<std::string>{"begin", "int 1", "end"}));
  // Data without even a mark counts as an empty record and not as a failure.
  EXPECT_EQ(TypedCopy(""), (std::vector<std::string>{"begin", "end"}));
}

TEST(InputToOutputStreamWithTypes, ReplaysARecordIntoTheSameBytes) {
  ScopedHandler original, copied;
  {
    VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(original);
    out->BeginStream();
    out->WriteInt(-1);
    out->WriteString("h\xc3\xa9");
    // Far more than one 2047-byte piece of the plain copier. Splitting the item would add a tag
    // and a count for every piece, so the equal bytes at the end show that it was written as one.
    std::string blob(10000, 'z');
    out->WriteBinary(blob.data(), int(blob.size()));
    out->WriteBinary("", 0);
    out->EndStream();
  }
  VelOmyInputToOutputStreamWithTypes copy(
      TessalineStreamFactory::CreateStreamToBufferInputStream(original));
  EXPECT_EQ(copy.Extract(TessalineStreamFactory::CreateOutputStreamToVelStream(copied)), S_OK);
  EXPECT_EQ(StreamBytes(copied), StreamBytes(original));
}

TEST(InputToOutputStreamWithTypes, ReadsRecordsOfTheOtherByteOrder) {
  bool big = kOtherMark == 'B';
  auto order = [big](std::string bytes) {  // most significant byte first
    // Bytes given big-endian are turned round only when the foreign machine is little-endian.
    if (!big) std::reverse(bytes.begin(), bytes.end());
    return bytes;
  };
  // 0x012C is 300. Without swapping, a little-endian host would read 0x2C010000, which is
  // 738263040.
  std::string record = Bytes({kOtherMark, 2}) + order(Bytes({0, 0, 1, 0x2C})) +  // 300
                       "\x03" + order(Bytes({0, 3})) + "abc" +                   //
                       "\x04" + order(Bytes({0, 0, 0, 2})) + "xy" + "\x05";
  EXPECT_EQ(TypedCopy(record), (std::vector<std::string>{"begin", "int 300", "string abc",
                                                         "binary 2 xy", "end"}));
}

TEST(InputToOutputStreamWithTypes, StopsAtTheFirstFailureWithTheOutputBegun) {
  VelReportCapture capture;
  // The buffer input stream does not offer doubles.
  std::string record = Bytes({kMark, 2}) + Native<int>(1) + "\x01" + Native(2.0) + "\x05";
  // The int before the double has already been written and stays written. The code returned by the
  // input's ReadDouble becomes the result of the copy.
  EXPECT_EQ(TypedCopy(record, E_NOTIMPL), (std::vector<std::string>{"begin", "int 1"}));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(capture.HasFile("Tessaline\\Brannock.m\\src\\VelOmyInputToOutputStreamWithTypes"));

  // An unknown tag is reported and skipped as one byte.
  capture.Clear();
  // 0x99 is above 127, so this also covers a tag byte that is negative where char is signed. The 2
  // after it is read as the next tag.
  EXPECT_EQ(TypedCopy(Bytes({kMark, 0x99, 2}) + Native<int>(4) + "\x05"),
            (std::vector<std::string>{"begin", "int 4", "end"}));
  EXPECT_TRUE(capture.HasMessage("Unknwon VelOmyEndianSafeStreamDataType"));

  // A failing write is returned at once.
  ScopedHandler h(Bytes({kMark, 2}) + Native<int>(1) + "\x05");
  VelOmyInputToOutputStreamWithTypes copy(TessalineStreamFactory::CreateStreamToBufferInputStream(h));
  VelTestOutput out;
  // Call 1 is the WriteInt, directly after begin.
  out.AnswerAt(1, E_FAIL);
  EXPECT_EQ(copy.Extract(VelIComSidlOutputStream_var(&out)), E_FAIL);
  EXPECT_EQ(copy.Extract(VelIComSidlOutputStream_var()), E_UNEXPECTED);
  // Braces again, because parentheses would declare a function here. A missing input gives the
  // same result as a missing output.
  VelOmyInputToOutputStreamWithTypes noInput{VelIComSidlInputStream_var()};
  EXPECT_EQ(noInput.Extract(VelIComSidlOutputStream_var(&out)), E_UNEXPECTED);
}

TEST(InputToOutputStreamWithTypes, ADamagedCountFailsBeforeTheItemIsWritten) {
  VelReportCapture capture;
  const char* names[] = {"negative binary count", "binary count past the end",
                         "string count past the end", "truncated binary count"};
  // The order must match names, since the loop uses one index for both.
  std::string records[] = {
      Bytes({kMark, 4}) + Native<int>(-1) + "abcd\x05",
      Bytes({kMark, 2}) + Native<int>(1) + "\x04" + Native<int>(0x7FFFFFF0) + "abc\x05",
      Bytes({kMark, 3}) + Native<uint16_t>(500) + "abc\x05",
      Bytes({kMark, 4, 1, 0}),
  };
  for (size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE(names[i]);
    std::vector<std::string> calls = TypedCopy(records[i], E_FAIL);
    // Stops here if no call was logged, because front and back need at least one entry.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "begin");
    EXPECT_NE(calls.back(), "end");
    // The lists are not compared whole because the second record logs a good int before its
    // damaged item. No binary write may appear in any of them, not even a partial one.
    for (const std::string& call : calls) EXPECT_EQ(call.find("binary"), std::string::npos);
  }
}
