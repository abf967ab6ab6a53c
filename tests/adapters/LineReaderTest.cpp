// The stream line reader: lines with their line feeds, across chunks, from
// the handler's position, and the sharing of a copied reader.
#include <gtest/gtest.h>

#include <random>

#include "VelOmyStreamHandler.h"
#include "VelOmyStreamLineReader.h"
#include "VelReportCapture.h"

namespace {

// Every line of `bytes` as the reader gives them: up to and including each
// line feed, and a last line without one.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t feed = bytes.find('\n', start);
    size_t end = feed == std::string::npos ? bytes.size() : feed + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Reads every line, clearing the text between lines; stops at S_FALSE.
std::vector<std::string> ReadAll(VelOmyStreamLineReader& reader) {
  std::vector<std::string> lines;
  VelUnicodeString line;
  for (HRESULT hr; (hr = reader.ReadLine(line)) != S_FALSE;) {
    EXPECT_EQ(hr, S_OK);
    if (hr != S_OK) break;
    lines.push_back(line.GetUTF8());
    line.BuildFromUTF8(nullptr);
  }
  return lines;
}

}  // namespace

TEST(LineReader, GivesEachLineWithItsLineFeed) {
  const std::string cases[] = {
      "ab\ncd\n",
      "ab\ncd",
      "",
      "\n\n\n",
      "ab\r\ncd\r\n",
      std::string(300, 'x') + "\n",            // one line from two chunks
      std::string(254, 'x') + "\nnext\n",      // the line feed is the 255th byte
      std::string(255, 'y') + "\nz",           // the line feed opens the next chunk
      std::string(1000, 'w'),                  // several chunks, no line feed at all
      std::string("\0a\xff\xc3\n\xa9", 6),     // every byte kept as it is
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    VelOmyStreamHandler* handler = new VelOmyStreamHandler(bytes);
    VelOmyStreamLineReader reader(handler);
    handler->Release();
    EXPECT_EQ(ReadAll(reader), SplitLines(bytes));
    VelUnicodeString line;
    EXPECT_EQ(reader.ReadLine(line), S_FALSE);  // and on every later call
    EXPECT_EQ(line, "");
  }
}

TEST(LineReader, RandomTextReadsBackExactly) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    size_t size = random() % 3000;
    for (size_t k = 0; k < size; ++k) bytes += random() % 8 == 0 ? '\n' : char(random());
    VelOmyStreamHandler* handler = new VelOmyStreamHandler(bytes);
    VelOmyStreamLineReader reader(handler);
    handler->Release();
    ASSERT_EQ(ReadAll(reader), SplitLines(bytes)) << "round " << round;
  }
}

TEST(LineReader, AppendsWithoutClearing) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(std::string("ab\ncd\n"));
  VelOmyStreamLineReader reader(handler);
  handler->Release();
  VelUnicodeString line(">");
  EXPECT_EQ(reader.ReadLine(line), S_OK);
  EXPECT_EQ(reader.ReadLine(line), S_OK);
  EXPECT_EQ(line, ">ab\ncd\n");
  EXPECT_EQ(reader.ReadLine(line), S_FALSE);
  EXPECT_EQ(line, ">ab\ncd\n");
}

TEST(LineReader, ReadsFromTheHandlersPositionAheadByChunks) {
  std::string bytes = "skip" + std::string(400, 'a') + "\nb\n" + std::string(600, 'c');
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(bytes);
  ASSERT_EQ(handler->GetStream()->Seek(4, VEL_STREAM_SEEK_SET, nullptr), S_OK);
  VelOmyStreamLineReader reader(handler);
  VelUnicodeString line;
  EXPECT_EQ(reader.ReadLine(line), S_OK);
  EXPECT_EQ(line.GetUTF8(), std::string(400, 'a') + "\n");
  EXPECT_EQ(handler->GetStream()->Position(), 4u + 2 * 255);  // the end of the last chunk read
  handler->Release();
}

TEST(LineReader, CopyGoesOnWhereTheSourceStandsAndHoldsItsOwnReference) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(std::string("one\ntwo\nthree\n"));
  auto references = [&] {
    handler->AddRef();
    return handler->Release();
  };
  VelUnicodeString line;
  {
    VelOmyStreamLineReader source(handler);
    EXPECT_EQ(references(), 2u);
    ASSERT_EQ(source.ReadLine(line), S_OK);

    VelOmyStreamLineReader target(handler);
    VelOmyStreamHandler* other = new VelOmyStreamHandler(std::string("other\n"));
    VelOmyStreamLineReader third(other);
    other->Release();
    target = third;  // now on `other`
    target = source;
    EXPECT_EQ(references(), 3u);  // the reference on `other` went with the old value
    line.BuildFromUTF8(nullptr);
    EXPECT_EQ(target.ReadLine(line), S_OK);
    EXPECT_EQ(line, "two\n");
    line.BuildFromUTF8(nullptr);
    EXPECT_EQ(source.ReadLine(line), S_OK);  // the source stands where it stood
    EXPECT_EQ(line, "two\n");

    VelOmyStreamLineReader copied(source);
    EXPECT_EQ(references(), 4u);
    line.BuildFromUTF8(nullptr);
    EXPECT_EQ(copied.ReadLine(line), S_OK);
    EXPECT_EQ(line, "three\n");
  }
  EXPECT_EQ(handler->Release(), 0u);  // every reader released its reference
}

TEST(LineReader, NullHandlerIsReportedAndEveryReadFails) {
  VelReportCapture capture;
  VelOmyStreamLineReader reader(nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  VelUnicodeString line("kept");
  EXPECT_EQ(reader.ReadLine(line), E_UNEXPECTED);
  EXPECT_EQ(reader.ReadLine(line), E_UNEXPECTED);
  EXPECT_EQ(line, "kept");
  ASSERT_EQ(capture.Count(), 3u);
  EXPECT_EQ(capture.reports[1].file, "Tessaline\\Brannock.m\\src\\VelOmyStreamLineReader");
}
