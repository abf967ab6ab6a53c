// The file input stream: numbers from their text, lines as strings, raw
// bytes, the remaining count, and its life from BeginStream to EndStream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <random>
#include <sstream>

#include "TessalineStreamFactory.h"
#include "VelOmyInputStreamFromFile.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

// Writes small files, reads them back through the file input stream and checks result, value and
// position after each read. S_OK means more may follow, S_FALSE that the end of the file was met,
// possibly together with a valid value, and E_FAIL that reading failed. A stream has to be begun
// before it is read; BeginStream opens the file and starts from its first byte. The remaining
// tests cover a missing file and calls made outside that span.
const char kReportFile[] = "Tessaline\\Brannock.m\\src\\VelOmyInputStreamFromFile";

class FileInput : public ::testing::Test {
 protected:
  // A begun stream over a file holding `content`.
  VelIComSidlInputStream_var Over(const std::string& content) {
    // Every call writes the same file, so a second call in one test replaces the content of the
    // first.
    path = folder.File("input.txt");
    EXPECT_TRUE(VelWriteWholeFile(path, content));
    VelIComSidlInputStream_var stream =
        TessalineStreamFactory::CreateInputStreamFromFile(VelUnicodeString(path));
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(stream->BeginStream(), S_OK);
    return stream;
  }

  VelTestFolder folder;
  // Kept for tests that change the file after the stream has begun.
  std::string path;
};

}  // namespace

TEST_F(FileInput, NumbersThenLines) {
  VelIComSidlInputStream_var in = Over("12 3.5\nhello world\n");
  EXPECT_STREQ(in->IsA(), "VelOmyInputStreamFromFile");
  int i = 0;
  double d = 0;
  // Starts non-empty so that an expected "" proves that the read replaced the text.
  VelUnicodeString s("x");
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 12);
  // The blank after 12 is skipped by this read; the line feed after 3.5 stays for the next one.
  EXPECT_EQ(in->ReadDouble(d), S_OK);
  EXPECT_EQ(d, 3.5);
  EXPECT_EQ(in->ReadString(s), S_OK);  // the rest of the number's line
  EXPECT_EQ(s, "");
  EXPECT_EQ(in->ReadString(s), S_OK);
  EXPECT_EQ(s, "hello world");
  EXPECT_EQ(in->ReadString(s), S_FALSE);
  EXPECT_EQ(s, "");
  EXPECT_EQ(in->EndStream(), S_OK);
}

TEST_F(FileInput, NumberAtTheEndOfTheFile) {
  int i = 0;
  // The digits run up to the end of the file, so the result is S_FALSE although the value is good.
  EXPECT_EQ(Over("42")->ReadInt(i), S_FALSE);
  EXPECT_EQ(i, 42);

  VelIComSidlInputStream_var in = Over("42\n");
  i = 0;
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 42);
  i = 5;
  // Only the line feed is left, so there is no number. S_FALSE alone therefore does not tell
  // whether a value was stored; the caller must look at the variable.
  EXPECT_EQ(in->ReadInt(i), S_FALSE);
  EXPECT_EQ(i, 5);  // untouched
}

TEST_F(FileInput, TextThatIsNotANumberFailsAndTheFailureSticks) {
  struct Case {
    const char* content;
    bool asDouble;
  };
  // 99999999999 consists of digits but exceeds the int maximum of 2147483647, and fails just as
  // "abc" does.
  for (const Case& c : {Case{"abc\nnext\n", false}, Case{"99999999999\nnext\n", false},
                        Case{"-x\nnext\n", true}}) {
    SCOPED_TRACE(c.content);
    VelIComSidlInputStream_var in = Over(c.content);
    int i = 7;
    double d = 7;
    EXPECT_EQ(c.asDouble ? in->ReadDouble(d) : in->ReadInt(i), E_FAIL);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 7);
    VelUnicodeString s("x");
    // "next" would be a readable line, but after a failed number each later read fails until the
    // stream is begun again.
    EXPECT_EQ(in->ReadString(s), E_FAIL);
    EXPECT_EQ(in->EndStream(), S_OK);
  }
}

TEST_F(FileInput, LinesAndTheirEnds) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<HRESULT, std::string>> reads;
  };
  // A carriage return is dropped only directly before a line feed, and only one: "\r\r\n" gives
  // "\r", and "ab\r" at the end keeps it. In the last case 4095 letters and the carriage return
  // fill a piece of 4096, so its line feed arrives with the next piece and the return must still
  // be removed.
  const Case cases[] = {
      {"empty line", "\nx\n", {{S_OK, ""}, {S_OK, "x"}, {S_FALSE, ""}}},
      {"last line without line end", "a\nbc", {{S_OK, "a"}, {S_FALSE, "bc"}, {S_FALSE, ""}}},
      {"empty file", "", {{S_FALSE, ""}}},
      {"carriage return and line feed", "ab\r\ncd\r\n", {{S_OK, "ab"}, {S_OK, "cd"}, {S_FALSE, ""}}},
      {"carriage return inside a line", "a\rb\n\r\r\n", {{S_OK, "a\rb"}, {S_OK, "\r"}}},
      {"carriage return at the end", "ab\r", {{S_FALSE, "ab\r"}}},
      {"whole file one line", "hello", {{S_FALSE, "hello"}}},
      {"zero bytes kept", std::string("a\0b\n", 4), {{S_OK, std::string("a\0b", 3)}}},
      {"carriage return ending a full piece", std::string(4095, 'x') + "\r\ny",
       {{S_OK, std::string(4095, 'x')}, {S_FALSE, "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelIComSidlInputStream_var in = Over(c.content);
    for (const auto& [result, text] : c.reads) {
      // Filled before every read, so a read that appended instead of replacing would be noticed.
      VelUnicodeString s("previous");
      EXPECT_EQ(in->ReadString(s), result);
      // Compared as std::string, with its length, so text after a zero byte counts too.
      EXPECT_EQ(s.GetUTF8(), text);
    }
  }
}

TEST_F(FileInput, LongAndManyLinesReadLikeGetline) {
  // Lines around and beyond the piece that one read takes, and many short ones.
  std::mt19937 random(7);
  std::string content;
  // Lengths just below, at and just above 4096, and its double, put the line feed on either side
  // of a piece's end; 70000 needs many pieces.
  for (size_t length : {0, 1, 4095, 4096, 4097, 8192, 10000, 3, 70000}) {
    for (size_t k = 0; k < length; ++k) content += char('a' + random() % 26);
    content += '\n';
  }
  for (int k = 0; k < 2000; ++k) content += std::string(random() % 40, 'z') + "\n";
  // A last line without a line feed, for which S_FALSE is expected together with text.
  content += "tail";
  VelIComSidlInputStream_var in = Over(content);

  std::istringstream expected(content);
  std::string line;
  VelUnicodeString s;
  while (std::getline(expected, line)) {
    HRESULT hr = in->ReadString(s);
    ASSERT_EQ(s.GetUTF8(), line);
    // getline sets eof only when it meets the end before a line feed, which is the same case in
    // which ReadString answers S_FALSE.
    ASSERT_EQ(hr, expected.eof() ? S_FALSE : S_OK);
  }
  EXPECT_EQ(in->ReadString(s), S_FALSE);
}

TEST_F(FileInput, LineLongerThanTheFileWasWhenBegunStopsThereAndFails) {
  VelIComSidlInputStream_var in = Over("abc\n");
  {
    // The inner block closes the file, and so flushes the added text, before the stream reads on.
    std::ofstream grow(path, std::ios::app | std::ios::binary);
    grow << "defghijk\nmore\n";
  }
  VelUnicodeString s;
  EXPECT_EQ(in->ReadString(s), S_OK);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(in->ReadString(s), E_FAIL);  // at most 4 characters, the size at BeginStream
  EXPECT_EQ(s, "defg");
  EXPECT_EQ(in->ReadString(s), E_FAIL);  // the failure sticks
}

TEST_F(FileInput, BinaryReadsAreRawAndCounted) {
  struct Case {
    unsigned capacity;
    HRESULT first;
    unsigned firstCount;
  };
  // The file has 5 bytes. Asking for exactly 5 is still S_OK, since the request was filled; asking
  // for 8 gives the 5 with S_FALSE.
  for (const Case& c : {Case{5, S_OK, 5}, Case{8, S_FALSE, 5}, Case{2, S_OK, 2}}) {
    SCOPED_TRACE(c.capacity);
    VelIComSidlInputStream_var in = Over(std::string("a\r\nb\0", 5));
    char buffer[8];
    unsigned count = 99;
    EXPECT_EQ(in->ReadBinary(buffer, c.capacity, &count), c.first);
    EXPECT_EQ(count, c.firstCount);
    EXPECT_EQ(std::string(buffer, count), std::string("a\r\nb\0", 5).substr(0, count));
  }
  VelIComSidlInputStream_var in = Over(std::string("a\r\nb\0", 5));
  char buffer[8];
  unsigned count = 99;
  EXPECT_EQ(in->ReadBinary(buffer, 5, &count), S_OK);
  // The end shows only now, with a count of 0, so a caller has to go on until S_FALSE.
  EXPECT_EQ(in->ReadBinary(buffer, 5, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(in->ReadBinary(buffer, 0, &count), S_FALSE);
}

TEST_F(FileInput, AvailableBytesCountDownToZero) {
  VelIComSidlInputStream_var in = Over(std::string(100, 'x'));
  EXPECT_EQ(in->GetAvailableBytes(), 100u);
  char buffer[100];
  unsigned count = 0;
  EXPECT_EQ(in->ReadBinary(buffer, 30, &count), S_OK);
  EXPECT_EQ(in->GetAvailableBytes(), 70u);
  // Asks for 100 with 100 - 30 = 70 left: the 70 are delivered and the shortfall gives S_FALSE.
  EXPECT_EQ(in->ReadBinary(buffer, 100, &count), S_FALSE);
  EXPECT_EQ(count, 70u);
  EXPECT_EQ(in->GetAvailableBytes(), 0u);
  EXPECT_EQ(in->GetAvailableBytes(), 0u);  // asking does not disturb the stream
  VelUnicodeString s;
  // S_FALSE and not E_FAIL: asking for the count at the end left the stream in working order.
  EXPECT_EQ(in->ReadString(s), S_FALSE);
}

TEST_F(FileInput, AvailableBytesOfAFileOfFourGigabytesOrMoreDoNotWrap) {
  path = folder.File("large.bin");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  bool sized = ::ftruncate(fd, (off_t(1) << 32) + 10) == 0;  // sparse: takes no room
  ::close(fd);
  if (!sized) GTEST_SKIP() << "no sparse file of 4 GiB here";
  VelIComSidlInputStream_var in =
      TessalineStreamFactory::CreateInputStreamFromFile(VelUnicodeString(path));
  ASSERT_EQ(in->BeginStream(), S_OK);
  // The size is 2^32 + 10; cut to 32 bits it would read as 10, so the answer stops at the largest
  // unsigned value instead.
  EXPECT_EQ(in->GetAvailableBytes(), UINT_MAX);
  char buffer[16];
  unsigned count = 0;
  EXPECT_EQ(in->ReadBinary(buffer, 16, &count), S_OK);
  // After 16 bytes, 4294967290 are left, which fits below UINT_MAX (4294967295) and is given
  // exactly.
  EXPECT_EQ(in->GetAvailableBytes(), (uint64_t(1) << 32) + 10 - 16);
  EXPECT_EQ(in->EndStream(), S_OK);
}

TEST_F(FileInput, MissingFileFailsAtBeginWithoutReport) {
  VelReportCapture capture;
  VelIComSidlInputStream_var in =
      TessalineStreamFactory::CreateInputStreamFromFile(VelUnicodeString(folder.File("none")));
  // Creating the stream does not need the file; its absence shows first in BeginStream.
  ASSERT_TRUE(in);
  EXPECT_EQ(in->BeginStream(), E_FAIL);
  int i = 3;
  VelUnicodeString s;
  char buffer[4];
  unsigned count = 9;
  EXPECT_EQ(in->ReadInt(i), E_FAIL);
  EXPECT_EQ(in->ReadString(s), E_FAIL);
  EXPECT_EQ(in->ReadBinary(buffer, 4, &count), E_FAIL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(in->GetAvailableBytes(), 0u);
  // A begin that failed still counts as begun, so EndStream succeeds here, while without any
  // BeginStream it gives E_UNEXPECTED.
  EXPECT_EQ(in->EndStream(), S_OK);
  EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(FileInput, OperationsOutsideBeginAndEndReport) {
  path = folder.File("input.txt");
  ASSERT_TRUE(VelWriteWholeFile(path, "1\n2\n"));
  VelOmyInputStreamFromFile* in = new VelOmyInputStreamFromFile(VelUnicodeString(path));
  VelReportCapture capture;
  int i = 0;
  double d = 0;
  VelUnicodeString s;
  char buffer[4];
  unsigned count = 0;
  EXPECT_EQ(in->ReadInt(i), E_UNEXPECTED);
  EXPECT_EQ(in->ReadDouble(d), E_UNEXPECTED);
  EXPECT_EQ(in->ReadString(s), E_UNEXPECTED);
  EXPECT_EQ(in->ReadBinary(buffer, 4, &count), E_UNEXPECTED);
  EXPECT_EQ(in->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(capture.Count(), 5u);
  EXPECT_TRUE(capture.HasFile(kReportFile));
  // This method returns a count and no HRESULT, so misuse is raised as a fatal report, which
  // arrives here as an exception and is kept apart from the 5 ordinary reports.
  EXPECT_THROW(in->GetAvailableBytes(), VelFatalReport);
  ASSERT_EQ(capture.fatals.size(), 1u);
  EXPECT_EQ(capture.fatals[0].message, "AssertionFailed:_FileStream");

  // Begun, ended, begun again: the file is read from its start again.
  ASSERT_EQ(in->BeginStream(), S_OK);
  EXPECT_EQ(in->ReadInt(i), S_OK);
  // Unlike the duplicators, this stream insists on a count and refuses null even when begun.
  EXPECT_EQ(in->ReadBinary(buffer, 4, nullptr), E_UNEXPECTED);  // no place for the count
  EXPECT_EQ(in->BeginStream(), S_OK);  // without EndStream: starts over
  EXPECT_EQ(in->ReadInt(i), S_OK);
  // 1 and not 2: the second BeginStream went back to the first line.
  EXPECT_EQ(i, 1);
  EXPECT_EQ(in->EndStream(), S_OK);
  capture.Clear();
  // The first EndStream closed the span, so a second one is misuse again and gives one report.
  EXPECT_EQ(in->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(capture.Count(), 1u);
  ASSERT_EQ(in->BeginStream(), S_OK);
  EXPECT_EQ(in->ReadInt(i), S_OK);
  EXPECT_EQ(i, 1);
  in->Release();  // destroys a begun stream: it is ended
}
