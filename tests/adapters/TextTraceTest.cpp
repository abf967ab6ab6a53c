// The text trace file: its pieces, exact to the character, and the file's
// life from BeginStream to EndStream.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "TessalineStreamFactory.h"
#include "VelOmyOutputStreamTraceAsFile.h"
#include "VelTestFolder.h"

namespace {

// Gives each test its own folder member and remembers one path, that of the latest Open. Content
// therefore reads the file opened last, even while an earlier stream is alive, and a test that
// needs a second file at once has to keep that path itself.
class TextTrace : public ::testing::Test {
 protected:
  // Creates the stream without beginning it. A path that can't be opened still yields a stream
  // here, and the failure shows at BeginStream.
  VelIComSidlOutputStream_var Open(const std::string& name) {
    path = folder.File(name);
    return TessalineStreamFactory::CreateOutputStreamToTextFile(VelUnicodeString(path));
  }
  // Called once the stream has ended or is gone, so that what is compared is the finished file.
  std::string Content() const { return VelReadWholeFile(path); }

  VelTestFolder folder;
  std::string path;
};

}  // namespace

// The pieces add up to the 46: 10 characters for the int, 11 for the string's size, 3 for its
// text, 20 for the double and 2 for the binary, which gets no size in front.
TEST_F(TextTrace, WritesTheFortySixCharacterExample) {
  VelIComSidlOutputStream_var trace = Open("trace.txt");
  ASSERT_TRUE(trace);
  EXPECT_STREQ(trace->IsA(), "VelOmyOutputStreamTraceAsFile");
  ASSERT_EQ(trace->BeginStream(), S_OK);
  EXPECT_EQ(trace->WriteInt(7), S_OK);
  EXPECT_EQ(trace->WriteString(VelUnicodeString("abc")), S_OK);
  EXPECT_EQ(trace->WriteDouble(0.1), S_OK);
  EXPECT_EQ(trace->WriteBinary("xy", 2), S_OK);
  EXPECT_EQ(trace->EndStream(), S_OK);
  EXPECT_EQ(Content(), "(7 as int)(3 as size)abc(0.100000 as double)xy");
  EXPECT_EQ(Content().size(), 46u);
}

TEST_F(TextTrace, EachItemGivesItsPiece) {
  struct Case {
    const char* name;
    std::function<HRESULT(VelIComSidlOutputStream*)> write;
    std::string piece;
  };
  // With no buffer and size 0, snprintf only answers the length needed, without the terminator,
  // and the string is made exactly that long.
  std::string dblMax(std::snprintf(nullptr, 0, "(%.6f as double)", DBL_MAX), '\0');
  // The extra 1 leaves room for the terminator, which lands on the string's own closing zero.
  // Without it the last parenthesis would be cut off.
  std::snprintf(dblMax.data(), dblMax.size() + 1, "(%.6f as double)", DBL_MAX);
  // Sizes count bytes, so the two-byte character gives 2. Pieces holding a zero byte are built
  // with an explicit length, since a plain literal would end at the zero: 11 characters of "(4 as
  // size)" and 4 of text make the 15.
  const Case cases[] = {
      {"negative int", [](auto* s) { return s->WriteInt(-7); }, "(-7 as int)"},
      {"zero int", [](auto* s) { return s->WriteInt(0); }, "(0 as int)"},
      {"int min", [](auto* s) { return s->WriteInt(INT32_MIN); }, "(-2147483648 as int)"},
      {"negative double", [](auto* s) { return s->WriteDouble(-2.0); }, "(-2.000000 as double)"},
      {"tiny double", [](auto* s) { return s->WriteDouble(0.0000004); }, "(0.000000 as double)"},
      {"large double", [](auto* s) { return s->WriteDouble(1e20); },
       "(100000000000000000000.000000 as double)"},
      {"largest double", [](auto* s) { return s->WriteDouble(DBL_MAX); }, dblMax},
      {"empty string", [](auto* s) { return s->WriteString(VelUnicodeString()); }, "(0 as size)"},
      {"two-byte character", [](auto* s) { return s->WriteString(VelUnicodeString("\xC3\xA9")); },
       "(2 as size)\xC3\xA9"},
      {"string with line feed and zero",
       [](auto* s) { return s->WriteString(VelUnicodeString(std::string("a\n\0b", 4))); },
       std::string("(4 as size)a\n\0b", 15)},
      {"empty binary", [](auto* s) { return s->WriteBinary("zz", 0); }, ""},
      {"raw binary", [](auto* s) { return s->WriteBinary("\r\n\0\xff", 4); },
       std::string("\r\n\0\xff", 4)},
  };
  // The cases share one file name. Each BeginStream empties the file, so a piece is compared
  // without the one before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelIComSidlOutputStream_var trace = Open("piece.txt");
    ASSERT_EQ(trace->BeginStream(), S_OK);
    EXPECT_EQ(c.write(trace.GetPointer()), S_OK);
    EXPECT_EQ(trace->EndStream(), S_OK);
    EXPECT_EQ(Content(), c.piece);
  }
  // Guards the expectation itself: the largest double has 309 digits before the point, which makes
  // the piece 328 characters, and no fixed short buffer may have cut it.
  EXPECT_GT(dblMax.size(), 320u);
}

TEST_F(TextTrace, BeginEmptiesTheFileAndEveryBeginStartsOver) {
  VelIComSidlOutputStream_var trace = Open("again.txt");
  // Written after the stream is created and before it begins, so the empty file below is the work
  // of BeginStream and not of the factory.
  ASSERT_TRUE(VelWriteWholeFile(path, "old content"));
  ASSERT_EQ(trace->BeginStream(), S_OK);
  ASSERT_EQ(trace->EndStream(), S_OK);
  EXPECT_EQ(Content(), "");

  ASSERT_EQ(trace->BeginStream(), S_OK);
  // This item is lost on purpose: the second BeginStream empties the same file, and only the 2
  // remains.
  trace->WriteInt(1);
  ASSERT_EQ(trace->BeginStream(), S_OK);  // without EndStream: the first file is closed
  trace->WriteInt(2);
  ASSERT_EQ(trace->EndStream(), S_OK);
  EXPECT_EQ(Content(), "(2 as int)");
}

// Covers both closed states, before the first BeginStream and after EndStream. EndStream itself is
// refused there too.
TEST_F(TextTrace, WritesOutsideBeginAndEndGetTheClosedHandleCode) {
  VelIComSidlOutputStream_var trace = Open("closed.txt");
  EXPECT_EQ(trace->WriteInt(1), E_INVALIDARG);
  EXPECT_EQ(trace->WriteString(VelUnicodeString("a")), E_INVALIDARG);
  EXPECT_EQ(trace->EndStream(), E_INVALIDARG);
  ASSERT_EQ(trace->BeginStream(), S_OK);
  ASSERT_EQ(trace->EndStream(), S_OK);

  // Another file now opened may get the handle this one had; a late write
  // must not reach it.
  std::string otherPath = folder.File("other.txt");
  VelIComSidlOutputStream_var other =
      TessalineStreamFactory::CreateOutputStreamToTextFile(VelUnicodeString(otherPath));
  ASSERT_EQ(other->BeginStream(), S_OK);
  EXPECT_EQ(trace->WriteInt(1), E_INVALIDARG);
  EXPECT_EQ(trace->WriteDouble(1), E_INVALIDARG);
  EXPECT_EQ(trace->WriteBinary("x", 1), E_INVALIDARG);
  EXPECT_EQ(trace->EndStream(), E_INVALIDARG);
  // The other stream must still work and hold its own item alone after the four refused calls on
  // the ended one.
  EXPECT_EQ(other->WriteInt(5), S_OK);
  EXPECT_EQ(other->EndStream(), S_OK);
  EXPECT_EQ(VelReadWholeFile(otherPath), "(5 as int)");
  EXPECT_EQ(Content(), "");
}

// The parent folder doesn't exist, so BeginStream fails and leaves the stream closed, and a later
// write gets the same code as on a stream not yet begun.
TEST_F(TextTrace, BadPathShowsAtBeginAndNegativeLengthIsRefused) {
  VelIComSidlOutputStream_var trace = Open("missing/folder/trace.txt");
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->BeginStream(), E_INVALIDARG);
  EXPECT_EQ(trace->WriteInt(1), E_INVALIDARG);

  VelIComSidlOutputStream_var good = Open("good.txt");
  ASSERT_EQ(good->BeginStream(), S_OK);
  // A refused length leaves the stream open: EndStream still succeeds and the file stays empty.
  EXPECT_EQ(good->WriteBinary("abc", -1), E_INVALIDARG);
  EXPECT_EQ(good->EndStream(), S_OK);
  EXPECT_EQ(Content(), "");
}

// Leaving the inner scope drops the reference without an EndStream. The item must be in the file
// by then, so nothing may be left behind in a buffer.
TEST_F(TextTrace, DestructionClosesAFileLeftOpen) {
  {
    VelIComSidlOutputStream_var trace = Open("open.txt");
    ASSERT_EQ(trace->BeginStream(), S_OK);
    trace->WriteInt(3);
  }
  EXPECT_EQ(Content(), "(3 as int)");
}
