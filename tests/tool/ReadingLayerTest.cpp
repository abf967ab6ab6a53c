// The reading layer of the brannock tool on its own: escaping of outside
// text, the checking record reader over hand-made records of both byte
// orders, the writer that gives the same bytes back, stream names, session
// header secrets, base64, JSON Lines of streams and audit durations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "AuditLog.h"
#include "Base64.h"
#include "ExchangeIndex.h"
#include "ItemText.h"
#include "NewRecording.h"
#include "RecordReader.h"
#include "RecordWriter.h"
#include "RecordingFile.h"
#include "SessionHeaderWatch.h"
#include "StreamEntry.h"
#include "StreamJson.h"
#include "TextEscape.h"
#include "ToolTestSupport.h"
#include "VelCaseName.h"

namespace {

// The texts are std::string and not const char*, because one case holds a NUL byte that a C string
// would end at.
struct EscapeCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(TextEscape, NothingFromAFileReachesTheTerminalAsAControl) {
  const EscapeCase cases[] = {
      {"plain", "0003_P_Output", "0003_P_Output"},
      {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"line breaks", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"ESC sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"DEL and NUL", std::string("a\x7f" "b\0c", 5), "a\\x7fb\\x00c"},
      {"C1 controls", "\xc2\x9b" "31m\xc2\x85", "\\u009b31m\\u0085"},
      {"line separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      {"invalid UTF-8", "\xff\xfe\xc3(", "\\xff\\xfe\\xc3("},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"cut sequence", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"backslash", "a\\nb", "a\\\\nb"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(EscapeText(c.in), c.out) << c.what;
  // The second argument names a quote character that is escaped as well, for text that is to stand
  // between such quotes.
  EXPECT_EQ(EscapeText("say \"hi\"", '"'), "say \\\"hi\\\"");
  EXPECT_TRUE(IsValidUtf8("caf\xc3\xa9"));
  EXPECT_FALSE(IsValidUtf8("\xc3"));
  // This one changes invalid bytes only: the line break stays a raw line break here, where
  // EscapeText would write \n.
  EXPECT_EQ(JsonSafeText("\xc3\xa9\n"), "\xc3\xa9\n");
  // The result is four plain characters, a backslash and "xff", and so is valid UTF-8 itself.
  EXPECT_EQ(JsonSafeText("\xff"), "\\xff");
}

// Builds a string or binary item. A fullSize of 0 means the value is whole and its own length is
// used; a larger one imitates a value that the reader cut, as in the case with 3 bytes kept of
// 100.
RecordItem Item(ItemKind kind, std::string bytes, size_t fullSize = 0) {
  RecordItem item;
  item.kind = kind;
  // The size has to be taken before the next line moves the bytes out of the parameter.
  item.size = fullSize ? fullSize : bytes.size();
  item.bytes = std::move(bytes);
  return item;
}

struct ItemTextCase {
  const char* what;
  RecordItem item;
  std::string line;
};

// The one line dump, diff and replay show of an item: a long value is cut on
// a whole UTF-8 sequence and says its size, a value cut by the reader says
// the size it had, and nothing from the file is shown unescaped.
TEST(ItemText, OneLineForEachKindWithEveryByteEscaped) {
  RecordItem number;
  number.kind = ItemKind::Int;
  number.intValue = -5;
  RecordItem fraction;
  fraction.kind = ItemKind::Double;
  fraction.doubleValue = 0.25;
  // 59 letters and the three bytes of the euro sign make 62 bytes. A cut at 60 would keep only the
  // first byte of the sign, so the expected line stops at 59 and gives 62 as the size.
  const std::string euros = std::string(59, 'a') + "\xe2\x82\xac";  // the euro sign across byte 60
  // A binary shows at most 16 bytes in hex, then "...", while the text behind them still covers
  // more: the case of 17 bytes has 16 hex pairs but 17 letters. Bytes that cannot be printed are
  // dots in that text and not escapes.
  const ItemTextCase cases[] = {
      {"int", number, "int     -5"},
      {"double", fraction, "double  0.25"},
      {"string", Item(ItemKind::String, "say \"hi\"\n"), "string  \"say \\\"hi\\\"\\n\""},
      {"string cut before a whole sequence", Item(ItemKind::String, euros),
       "string  \"" + std::string(59, 'a') + "\"... (62 bytes)"},
      {"string cut by the reader", Item(ItemKind::String, "abc", 100), "string  \"abc\"... (100 bytes)"},
      {"binary", Item(ItemKind::Binary, "\x01hi"), "binary  3 bytes  01 68 69 \".hi\""},
      {"binary control bytes as dots", Item(ItemKind::Binary, "\x1b[2J"), "binary  4 bytes  1b 5b 32 4a \".[2J\""},
      {"long binary", Item(ItemKind::Binary, std::string(17, 'x')),
       "binary  17 bytes  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 ... \"xxxxxxxxxxxxxxxxx\""},
  };
  for (const ItemTextCase& c : cases) EXPECT_EQ(ItemText(c.item), c.line) << c.what;
}

TEST(ItemText, FullTextDumpsEveryByteSixteenALine) {
  // The explicit length 18 keeps the NUL and the byte after it. The words before them fill exactly
  // 16 bytes, so the dump needs a second line at offset 0x10 for the last two.
  const RecordItem item = Item(ItemKind::Binary, std::string("SELECT name, rev\x00\x7f", 18));
  EXPECT_EQ(ItemFullText(item, "  "),
            "binary  18 bytes\n"
            "  00000000  53 45 4c 45 43 54 20 6e 61 6d 65 2c 20 72 65 76  SELECT name, rev\n"
            "  00000010  00 7f                                            ..");
  // The page's dump puts a blank between the two halves of a line.
  const HexColumns line = HexLine("0123456789", 0, true);
  // Ten bytes leave six places open. They are filled with blanks so that the text column of a
  // short last line stays under the one above it.
  EXPECT_EQ(line.hex, "30 31 32 33 34 35 36 37  38 39                   ");
  EXPECT_EQ(line.text, "0123456789");
  // An offset of 16 lies past the ten bytes given; the answer is an empty text and not a read
  // beyond the end.
  EXPECT_EQ(HexLine("0123456789", 16, false).text, "");
  // Each of the two letters takes two bytes, so a limit of 3 falls inside the second one and only
  // the first is kept.
  EXPECT_EQ(Utf8Prefix("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9");
  EXPECT_EQ(Utf8Prefix("abc", 3), "abc");
}

// A recording made stream by stream reads back as written; a stream that
// cannot be written says which step failed, and a file that cannot be made
// says why in the runtime's words, without the path it repeats.
TEST(NewRecordings, StreamsReadBackAsWrittenAndFailuresSayWhy) {
  VelTestFolder folder;
  const std::string path = folder.File("made.vst");
  {
    // The recording lives in a block of its own, so it is closed and destroyed before the same
    // path is opened for reading below.
    NewRecording recording;
    ASSERT_TRUE(recording.Create(path)) << recording.Reason();
    EXPECT_TRUE(recording.WriteRecord("0001_P_Output", {Item(ItemKind::String, "SELECT 1")}, 'B').Done());
    EXPECT_TRUE(recording.WriteBytes("raw", std::string("\x00\x01", 2)).Done());
    // A string's length is stored in 16 bits, so 70000 bytes cannot be written. The failure is
    // reported as Writing, which means the stream itself could be made, and it belongs to this
    // stream alone: Close still succeeds and the earlier streams read back.
    const StreamWrite tooLong =
        recording.WriteRecord("0002_P_Output", {Item(ItemKind::String, std::string(70000, 's'))}, 'L');
    EXPECT_EQ(tooLong.failed, StreamWrite::Failed::Writing);
    EXPECT_EQ(tooLong.reason, "E_INVALIDARG");
    EXPECT_TRUE(recording.Close()) << recording.Reason();
  }
  RecordingFile file;
  ASSERT_EQ(file.Open(path), S_OK) << file.Reason();
  std::string reason;
  // The caller owns a reference to the stream that comes back and has to release it, as is done
  // before the next stream is opened.
  VelOmyStreamHandler* stream = file.OpenStream("0001_P_Output", &reason);
  ASSERT_NE(stream, nullptr) << reason;
  RecordReader reader(stream);
  RecordItem item;
  ASSERT_EQ(reader.Next(item), RecordReader::Step::Item);
  EXPECT_EQ(item.bytes, "SELECT 1");
  EXPECT_EQ(reader.Mark(), 'B');
  stream->Release();
  stream = file.OpenStream("raw", &reason);
  ASSERT_NE(stream, nullptr) << reason;
  EXPECT_EQ(stream->GetStream()->Size(), 2u);
  stream->Release();

  NewRecording nowhere;
  EXPECT_FALSE(nowhere.Create(folder.File("no/such/folder.vst")));
  EXPECT_FALSE(nowhere.Reason().empty());
  EXPECT_EQ(nowhere.Reason().find("Storage file"), std::string::npos) << nowhere.Reason();
  // After a failed Create there is no file to put a stream in, so the write stops at the first
  // step, Making, and not at Writing.
  EXPECT_EQ(nowhere.WriteBytes("raw", "x").failed, StreamWrite::Failed::Making);
  // MakeEmptyFile returns the reason as text, and an empty text stands for success.
  EXPECT_FALSE(NewRecording::MakeEmptyFile(folder.File("no/such/empty.vst")).empty());
}

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> items;  // kind and value, as Describe gives them
  RecordEnding ending;
  const char* reason;              // a part of Reason(); "" for a sound record
};

// Turns an item into text so that a whole record can be compared as a list of strings. A binary
// gets its length in front, which tells an empty one ("binary 0:") from a missing one.
std::string Describe(const RecordItem& item) {
  switch (item.kind) {
    case ItemKind::Int: return "int " + std::to_string(item.intValue);
    case ItemKind::Double: {
      char text[40];
      std::snprintf(text, sizeof text, "double %g", item.doubleValue);
      return text;
    }
    case ItemKind::String: return "string " + item.bytes;
    case ItemKind::Binary: return "binary " + std::to_string(item.bytes.size()) + ":" + item.bytes;
  }
  return "?";
}

class RecordReading : public testing::TestWithParam<ReadCase> {};

// Reads one record to its end and compares the items, the ending and the reason. Items found
// before any damage still count: the case with an unknown tag expects "int 7" first and the damage
// after it.
TEST_P(RecordReading, ItemsAndEnding) {
  const ReadCase& c = GetParam();
  VelOmyStreamHandler* stream = new VelOmyStreamHandler(c.bytes);
  RecordReader reader(stream);
  // The test gives up its reference before the first read, so the reader must hold one of its own
  // for as long as it reads.
  stream->Release();
  std::vector<std::string> items;
  RecordItem item;
  RecordReader::Step step;
  // Bounds the loop, so a reader that kept returning items would fail the comparison instead of
  // hanging the test.
  int guard = 0;
  while ((step = reader.Next(item)) == RecordReader::Step::Item && ++guard < 1000) items.push_back(Describe(item));
  EXPECT_EQ(items, c.items);
  EXPECT_EQ(reader.Ending(), c.ending);
  // A missing end tag and bytes after the end tag must not give the step Damaged. They are told
  // apart from a sound record only by Ending() and Reason().
  EXPECT_EQ(step == RecordReader::Step::Damaged, c.ending == RecordEnding::Damaged);
  if (*c.reason) {
    EXPECT_NE(reader.Reason().find(c.reason), std::string::npos) << reader.Reason();
  } else {
    EXPECT_EQ(reader.Reason(), "");
  }
  // Once ended, it stays ended.
  EXPECT_EQ(reader.Next(item), step);
}

// A record starts with one mark byte, and offsets count from it. An int takes a tag and four
// bytes, so after Int(7) the next tag is at 1 + 5 = 6, and a record of one int with its end tag is
// 7 bytes long. Strings have a count of 16 bits and binaries a signed one of 32 bits, in the byte
// order of the record: the count 00 00 00 7f in a little-endian record is 0x7f000000, or
// 2130706432. Explicit lengths keep the NUL bytes in the raw pieces.
const ReadCase kReads[] = {
    {"sound", RecordBytes().Int(-5).Double(1.5).String("abc").Binary(std::string("\x01hi", 3)).End(),
     {"int -5", "double 1.5", "string abc", "binary 3:\x01hi"}, RecordEnding::Sound, ""},
    {"big-endian", RecordBytes(true).Int(7).Double(-0.25).String("xy").Binary("q").End(),
     {"int 7", "double -0.25", "string xy", "binary 1:q"}, RecordEnding::Sound, ""},
    {"no items", RecordBytes().End(), {}, RecordEnding::Sound, ""},
    {"empty binary", RecordBytes().Binary("").Int(1).End(), {"binary 0:", "int 1"}, RecordEnding::Sound, ""},
    {"no end tag", RecordBytes().Int(1).Open(), {"int 1"}, RecordEnding::NoEndTag, "no end tag"},
    {"bytes after the end tag", RecordBytes().Int(1).End() + "old", {"int 1"}, RecordEnding::BytesAfterEnd,
     "3 bytes after the end tag at offset 7"},
    {"empty stream", "", {}, RecordEnding::Damaged, "empty"},
    {"unknown mark", "Z\x05", {}, RecordEnding::Damaged, "0x5a"},
    {"unknown tag", RecordBytes().Int(7).Raw("\x09").End(), {"int 7"}, RecordEnding::Damaged,
     "unknown item tag 0x09 at offset 6"},
    {"tag zero", RecordBytes().Raw(std::string(1, '\0')).End(), {}, RecordEnding::Damaged, "tag 0x00"},
    {"cut int", RecordBytes().Raw("\x02\x01\x02").Open(), {}, RecordEnding::Damaged, "an int cut short"},
    {"cut double", RecordBytes().Raw("\x01\x01").Open(), {}, RecordEnding::Damaged, "a double cut short"},
    {"string past the end", RecordBytes().Raw(std::string("\x03\xff\x00" "ab", 5)).Open(), {}, RecordEnding::Damaged,
     "a string of 255 bytes runs past the end (2 left)"},
    {"cut string count", RecordBytes().Raw("\x03\x01").Open(), {}, RecordEnding::Damaged, "string count"},
    {"binary past the end", RecordBytes().Raw(std::string("\x04\x00\x00\x00\x7f" "abc", 8)).End(), {}, RecordEnding::Damaged,
     "a binary of 2130706432 bytes runs past the end"},
    {"negative binary count", RecordBytes().Raw("\x04\xff\xff\xff\xff").End(), {}, RecordEnding::Damaged,
     "negative count -1"},
    {"cut binary count", RecordBytes().Raw(std::string("\x04\x01\x00", 3)).Open(), {}, RecordEnding::Damaged, "binary count"},
};

INSTANTIATE_TEST_SUITE_P(Records, RecordReading, testing::ValuesIn(kReads), VelCaseName());

// Readers that only show or count items keep the start of each value: the
// sizes and the items after a huge binary are still all there.
TEST(RecordReadingKept, KeepsTheStartOfLongValuesAndTheirSize) {
  // That is 196625 bytes with only ten of them kept. The string and the int behind it are found
  // only if the reader moves on by the full count and not by the part it keeps.
  const std::string big(3 * 65536 + 17, 'b');
  VelOmyStreamHandler* stream =
      new VelOmyStreamHandler(RecordBytes().Binary(big).String(std::string(300, 's')).Int(9).End());
  RecordReader reader(stream);
  stream->Release();
  // The limit is set before the first Next and holds for strings as well as binaries; it changes
  // what is kept in bytes, while FullSize() still gives the stored length.
  reader.KeepAtMost(10);
  RecordItem item;
  ASSERT_EQ(reader.Next(item), RecordReader::Step::Item);
  EXPECT_EQ(item.bytes, std::string(10, 'b'));
  EXPECT_EQ(item.FullSize(), big.size());
  ASSERT_EQ(reader.Next(item), RecordReader::Step::Item);
  EXPECT_EQ(item.kind, ItemKind::String);
  EXPECT_EQ(item.bytes.size(), 10u);
  EXPECT_EQ(item.FullSize(), 300u);
  ASSERT_EQ(reader.Next(item), RecordReader::Step::Item);
  EXPECT_EQ(item.intValue, 9);
  EXPECT_EQ(reader.Next(item), RecordReader::Step::End);
  EXPECT_EQ(reader.Ending(), RecordEnding::Sound);
}

TEST(RecordWriting, GivesBackTheBytesItWasReadFromInBothOrders) {
  // These values are easily lost on the way: the sign of -0.0, the smallest int, infinity, empty
  // values, and a binary of 70000 bytes, which is longer than a string may be. The last record has
  // no items at all, just its mark and end tag.
  const std::string records[] = {
      RecordBytes().Int(-5).Double(-0.0).String("abc").Binary("").Binary(std::string(70000, 'z')).End(),
      RecordBytes(true).Int(INT32_MIN).Double(std::numeric_limits<double>::infinity()).String("").End(),
      RecordBytes().End(),
  };
  for (const std::string& bytes : records) {
    VelOmyStreamHandler* source = new VelOmyStreamHandler(bytes);
    // The target starts with 34 bytes of old content. The second record needs 19 bytes and the
    // third 2, so the comparison below holds only if the writer leaves nothing of the old content
    // behind the new end tag.
    VelOmyStreamHandler* target = new VelOmyStreamHandler(std::string("longer old content than any record"));
    RecordReader reader(source);
    // The first reader takes one step and stops, which leaves the source wherever that step ended.
    // The record without items gives End here, so the check only rules out Damaged.
    ASSERT_EQ(reader.Next(*std::make_unique<RecordItem>()) == RecordReader::Step::Damaged, false);
    // A second reader on the same stream has to start at the mark again, whatever was read before
    // it.
    RecordReader again(source);
    // The mark is the first byte of the record and sets the byte order, so the copy can match byte
    // for byte.
    RecordWriter writer(target, bytes[0]);
    ASSERT_EQ(writer.Begin(), S_OK);
    RecordItem item;
    while (again.Next(item) == RecordReader::Step::Item) ASSERT_EQ(writer.Write(item), S_OK);
    ASSERT_EQ(again.Ending(), RecordEnding::Sound);
    // The reader hands out the end tag as a step and not as an item, so the loop never copies it;
    // End() has to add it before the bytes are compared.
    ASSERT_EQ(writer.End(), S_OK);
    const std::vector<char>& out = target->GetStream()->Bytes();
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
    source->Release();
    target->Release();
  }
  VelOmyStreamHandler* target = new VelOmyStreamHandler();
  RecordWriter writer(target, 'L');
  ASSERT_EQ(writer.Begin(), S_OK);
  RecordItem tooLong;
  tooLong.kind = ItemKind::String;
  // 65536 is one more than a 16-bit count can hold.
  tooLong.bytes.assign(65536, 'x');
  EXPECT_EQ(writer.Write(tooLong), E_INVALIDARG);
  target->Release();
  // With no stream behind the writer, Begin has to refuse the unknown mark before it touches the
  // stream.
  RecordWriter unknownMark(nullptr, 'X');
  EXPECT_EQ(unknownMark.Begin(), E_INVALIDARG);
}

// What is expected of one stored name. hasIndex is needed beside index, because -1 stands for no
// index while negative numbers such as -5 can be stored too.
struct NameCase {
  const char* name;
  StreamKind kind;
  const char* processor;
  int index;
  bool hasIndex;
  bool canonical;
  const char* key;
};

TEST(StreamNames, ClassifiedUnderTheirStoredName) {
  // Output is the query and Input the answer. An index without its leading zeros still counts, but
  // the name is not canonical, and the key keeps the digits as stored: "7_P_" and "0007_P_" differ
  // although both have index 7. LogoutProcessor is the other way round, canonical without an index
  // and not with one. An index too large for an int, or a log name with a one-digit second, drops
  // the name to Other.
  const NameCase cases[] = {
      {"0007_P_Input", StreamKind::Answer, "P", 7, true, true, "0007_P_"},
      {"0007_P_Output", StreamKind::Query, "P", 7, true, true, "0007_P_"},
      {"0012_P_CallStack", StreamKind::CallStack, "P", 12, true, true, "0012_P_"},
      {"7_P_Input", StreamKind::Answer, "P", 7, true, false, "7_P_"},
      {"-5_P_Input", StreamKind::Answer, "P", -5, true, false, "-5_P_"},
      {"LogoutProcessor_Output", StreamKind::Query, "LogoutProcessor", -1, false, true, "LogoutProcessor_"},
      {"0005_LogoutProcessor_Input", StreamKind::Answer, "LogoutProcessor", 5, true, false,
       "0005_LogoutProcessor_"},
      {"P_Input", StreamKind::Other, "", -1, false, false, ""},
      {"99999999999_P_Input", StreamKind::Other, "", -1, false, false, ""},
      {"0001_P_Query", StreamKind::Other, "", -1, false, false, ""},
      {"2024-03-05__14h07__09sec_audit.log", StreamKind::LogInfo, "", -1, false, false, ""},
      {"2024-03-05__14h07__9sec_audit.log", StreamKind::Other, "", -1, false, false, ""},
  };
  for (const NameCase& c : cases) {
    const StreamEntry e = ClassifyStreamName(c.name, 10);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.processorClass, c.processor) << c.name;
    EXPECT_EQ(e.index, c.index) << c.name;
    EXPECT_EQ(e.hasIndex, c.hasIndex) << c.name;
    EXPECT_EQ(e.canonical, c.canonical) << c.name;
    EXPECT_EQ(e.ExchangeKey(), c.key) << c.name;
  }
}

TEST(Exchanges, PairedByNameInStoredOrder) {
  std::vector<StreamEntry> entries;
  for (const char* n : {"0002_P_Output", "0001_Q_Input", "0002_P_Input", "2024-03-05__14h07__09sec_audit.log",
                        "0001_Q_Output", "7_P_Input", "junk", "LogoutProcessor_Output"})
    entries.push_back(ClassifyStreamName(n, 0));
  ExchangeIndex index;
  index.Build(entries);
  // The eight names make four exchanges, one log and one other. Exchanges stand in the order in
  // which their key first appears, not by number, so 0002_P_ comes before 0001_Q_.
  ASSERT_EQ(index.Exchanges().size(), 4u);
  const Exchange& first = index.Exchanges()[0];
  EXPECT_EQ(first.key, "0002_P_");
  ASSERT_TRUE(first.query && first.answer);
  EXPECT_EQ(first.query->name, "0002_P_Output");
  EXPECT_EQ(first.answer->name, "0002_P_Input");
  EXPECT_EQ(index.Exchanges()[1].processorClass, "Q");
  // The answer of this pair was stored before its query, so pairing must not depend on which half
  // comes first.
  EXPECT_TRUE(index.Exchanges()[1].query && index.Exchanges()[1].answer);
  // "7_P_Input" is an exchange of its own: its name does not pair with "0007_P_Output".
  EXPECT_EQ(index.Exchanges()[2].key, "7_P_");
  EXPECT_FALSE(index.Exchanges()[2].query);
  EXPECT_EQ(index.Exchanges()[3].key, "LogoutProcessor_");
  ASSERT_EQ(index.LogInfos().size(), 1u);
  ASSERT_EQ(index.Others().size(), 1u);
  EXPECT_EQ(index.Others()[0].name, "junk");
  EXPECT_NE(index.Find("0001_Q_"), nullptr);
  // A key includes its last underscore, and a shorter text does not match as a prefix.
  EXPECT_EQ(index.Find("0001_Q"), nullptr);
}

RecordItem Int(int v) {
  RecordItem i;
  i.kind = ItemKind::Int;
  i.intValue = v;
  return i;
}
// Sets only the kind and the bytes; unlike Item above, it leaves size at its default.
RecordItem Text(const std::string& s, ItemKind kind = ItemKind::String) {
  RecordItem i;
  i.kind = kind;
  i.bytes = s;
  return i;
}

TEST(SessionHeaders, SecretsOfTheHeaderAreMaskedAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<RecordItem> items;
    std::vector<std::string> shown;  // the texts after the watch
  };
  // For kind 1 the second int is the number of header texts: after 1 and 2, two texts are watched
  // and the third is body, shown even with the same prefix. Kind 2 watches four texts whatever its
  // second int says. An int among the texts ends the header. The mask here is four stars for any
  // length, so "9" and "4711" look alike.
  const Case cases[] = {
      {"kind 1", {Int(1), Int(2), Text("user=alice"), Text("scrKey=4711"), Text("scrKey=body")},
       {"", "", "user=alice", "scrKey=****", "scrKey=body"}},
      {"kind 2 takes four more", {Int(2), Int(0), Text("a"), Text("b"), Text("c"), Text("scrKey=9", ItemKind::Binary)},
       {"", "", "a", "b", "c", "scrKey=****"}},
      {"no header", {Int(7), Int(1), Text("scrKey=1")}, {"", "", "scrKey=1"}},
      {"header ends early", {Int(1), Int(3), Text("a"), Int(5), Text("scrKey=1")}, {"", "", "a", "", "scrKey=1"}},
      {"not quite the prefix", {Int(1), Int(2), Text("scrkey=1"), Text("scrKey")}, {"", "", "scrkey=1", "scrKey"}},
  };
  for (const Case& c : cases) {
    // The watch follows its position in the record from one Feed to the next, so each record needs
    // a new one.
    SessionHeaderWatch watch(false);
    std::vector<std::string> shown;
    // The item is a copy because Feed masks the text in place and the cases are const.
    for (RecordItem item : c.items) {
      watch.Feed(item);
      shown.push_back(item.kind == ItemKind::Int ? "" : item.bytes);
    }
    EXPECT_EQ(shown, c.shown) << c.what;
  }
  // With true the secrets are shown: the text stays as it was and Masked() stays false.
  SessionHeaderWatch clear(true);
  RecordItem items[] = {Int(1), Int(1), Text("scrKey=4711")};
  for (RecordItem& i : items) clear.Feed(i);
  EXPECT_EQ(items[2].bytes, "scrKey=4711");
  EXPECT_FALSE(clear.Masked());
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
  // The lengths 0, 1, 2 and 3 go through each padding, from two signs down to none; NUL and high
  // bytes check that the data is not handled as a C string.
  for (const std::string& s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                               std::string("\0\xff\x80", 3), std::string(1000, '\xab')}) {
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(s), back));
    EXPECT_EQ(back, s);
  }
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  std::string out;
  // "Zh==" has the right shape but is refused: one byte needs only the top two bits of the second
  // digit, and "h" (33, binary 100001) sets one of the four bits left over, where "g" (32) sets
  // none. The others have a bad length, a foreign character, or padding that is misplaced, alone
  // or followed by more text.
  for (const char* bad : {"Zm9", "Zm9v!A==", "Zm=v", "Zg=A", "Zh==", "====", "Zm9vYg=="  "x"})
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

TEST(StreamJsonLines, ItemsComeBackBitForBit) {
  // The bits are copied in, as the test needs a NaN whose low bits hold a known value; a NaN
  // written out by name alone would lose them.
  const double nanWithPayload = [] {
    uint64_t bits = 0x7ff8000000000abcull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }();
  // The string ff fe is not valid UTF-8 and JSON cannot carry it as plain text, yet it has to come
  // back with the same bytes and still as a string.
  std::vector<RecordItem> items = {Int(INT32_MIN), Int(INT32_MAX), Text("caf\xc3\xa9\n\"q\""),
                                   Text("\xff\xfe"), Text(std::string("\0\x01", 2), ItemKind::Binary),
                                   Text("", ItemKind::Binary)};
  // JSON has no number for the infinities or a NaN, and -0.0 and 5e-324, the smallest double above
  // zero, show up any loss of sign or digits.
  for (double d : {-0.0, 0.1, 1e308, 5e-324, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), nanWithPayload}) {
    RecordItem i;
    i.kind = ItemKind::Double;
    i.doubleValue = d;
    items.push_back(i);
  }
  std::string line = "{\"name\":\"0001_P_Output\",\"mark\":\"B\",\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) line += (i ? "," : "") + StreamJson::ItemJson(items[i]);
  line += "]}";
  ImportedStream back;
  std::string reason;
  ASSERT_TRUE(StreamJson::Parse(line, back, &reason)) << reason << "\n" << line;
  EXPECT_EQ(back.mark, 'B');
  ASSERT_EQ(back.items.size(), items.size());
  // The built-in comparison finds a NaN unequal to itself, so this check depends on the item's own
  // == accepting equal NaNs.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(back.items[i] == items[i]) << i << " " << line;
}

// A record that is not sound goes out as its bytes; the secrets of its
// session header are masked there too (same length, so that every count
// and offset still holds), unless secrets are asked for.
TEST(StreamJsonLines, SecretsOfARecordThatIsNotSoundAreMaskedInItsBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* secret;  // what must not go out
    const char* shown;   // what goes out in its place
  };
  // In the last case the string claims 13 bytes but only 10 are there. The reader cannot deliver
  // it as an item, so all that follows its tag is masked: 2 count bytes and 10 value bytes give
  // the 12 stars. In the other cases the prefix stays and only the six letters of the secret are
  // replaced.
  const Case cases[] = {
      {"no end tag", RecordBytes().Int(1).Int(1).String("scrKey=sekrit").Binary("x").Open(), "sekrit",
       "scrKey=******"},
      {"bytes after the end tag", RecordBytes().Int(1).Int(1).String("scrKey=sekrit").End() + "old", "sekrit",
       "scrKey=******"},
      {"damaged past the header", RecordBytes(true).Int(2).Int(0).String("a").String("b").String("c")
                                      .Binary("scrKey=sekrit").Raw("\x09").End(), "sekrit", "scrKey=******"},
      {"cut inside its secret", RecordBytes().Int(1).Int(2).String("user=alice").Raw(std::string("\x03\x0d\x00scrKey=sek", 13)).Open(),
       "sek", "user=alice\x03************"},
  };
  for (const Case& c : cases) {
    VelOmyStreamHandler* stream = new VelOmyStreamHandler(c.bytes);
    const StreamEntry entry = ClassifyStreamName("0001_P_Output", c.bytes.size());
    // The same stream goes out twice, so Line has to read it from the start each time.
    const std::string hidden = StreamJson::Line(entry, stream, false);
    const std::string shown = StreamJson::Line(entry, stream, true);
    stream->Release();
    ImportedStream back;
    std::string reason;
    ASSERT_TRUE(StreamJson::Parse(hidden, back, &reason)) << c.what << ": " << reason;
    ASSERT_TRUE(back.raw) << c.what << ": " << hidden;
    EXPECT_EQ(back.bytes.find(c.secret), std::string::npos) << c.what;
    EXPECT_NE(back.bytes.find(c.shown), std::string::npos) << c.what << ": " << back.bytes;
    // The mask must not change the length, or the counts stored in the record would no longer fit
    // its bytes.
    EXPECT_EQ(back.bytes.size(), c.bytes.size()) << c.what;
    EXPECT_NE(hidden.find("\"masked\":true"), std::string::npos) << c.what << ": " << hidden;
    ASSERT_TRUE(StreamJson::Parse(shown, back, &reason)) << c.what << ": " << reason;
    EXPECT_EQ(back.bytes, c.bytes) << c.what;
    EXPECT_EQ(shown.find("masked"), std::string::npos) << c.what;
  }
}

TEST(StreamJsonLines, LinesThatAreNotStreamsAreRefusedWithTheReason) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // Items are numbered from 1 in the reasons, so a fault in the first one reads "item 1".
  // 2147483648 is one above the largest 32-bit int. A NaN may name its bits, but they must be
  // those of a NaN, and 0000000000000000 is the number zero.
  const Case cases[] = {
      {"", "not JSON"},
      {"[1]", "not a JSON object"},
      {"{\"items\":[]}", "no \"name\""},
      {"{\"name\":\"\",\"items\":[]}", "1 to 4096 bytes"},
      {"{\"name\":\"a\"}", "neither"},
      {"{\"name\":\"a\",\"bytes\":\"!!\"}", "not base64"},
      {"{\"name\":\"a\",\"mark\":\"X\",\"items\":[]}", "mark"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"int\",\"value\":2147483648}]}", "item 1: an int out of the 32-bit range"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"int\",\"value\":1.5}]}", "integer"},
      {"{\"name\":\"a\",\"items\":[1,{\"kind\":\"int\",\"value\":1}]}", "item 1: an item that is not an object"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"double\",\"value\":\"1.5\"}]}", "not a number"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"double\",\"value\":\"NaN\",\"bits\":\"0000000000000000\"}]}", "not a NaN"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"binary\",\"value\":\"Zm9\"}]}", "not base64"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"widget\",\"value\":1}]}", "unknown kind"},
      {"{\"name\":\"a\",\"items\":[{\"kind\":\"int\"},{\"kind\":\"int\",\"value\":1}]}", "item 1"},
  };
  for (const Case& c : cases) {
    ImportedStream stream;
    std::string reason;
    EXPECT_FALSE(StreamJson::Parse(c.line, stream, &reason)) << c.line;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.line << " -> " << reason;
  }
  std::string longString = "{\"name\":\"a\",\"items\":[{\"kind\":\"string\",\"value\":\"" + std::string(65536, 'x') + "\"}]}";
  ImportedStream stream;
  std::string reason;
  EXPECT_FALSE(StreamJson::Parse(longString, stream, &reason));
  EXPECT_NE(reason.find("65535"), std::string::npos) << reason;
}

// The durations are fed from 10 down to 1, so the ranks hold only if they are sorted first.
// Nearest rank takes a value that occurred: for ten values the median is number 5, not 5.5 between
// two, and the 95th percentile is number 10, from 9.5 rounded up.
TEST(AuditDurations, PerOperationByNearestRank) {
  AuditLog log;
  // Ten durations 1..10 ms of Query; a begin/end pair of Expand 0.25 s apart;
  // lines that tell no duration are counted apart.
  for (int i = 10; i >= 1; --i)
    log.Feed("Time=03.14.2024-02:05:09 PM;Time_t=1710421509.004200;Operation=Query;Duration=" + std::to_string(i));
  // A begin line counts as neither a duration nor a line without one; the pair gives its single
  // duration at the end line, 0.25 s or 250 ms.
  log.Feed("Time=x;Time_t=1710421509.000000;Operation=Expand;PLMCommandBegin=1");
  log.Feed("Time=x;Time_t=1710421509.250000;Operation=Expand;PLMCommandEnd=1");
  log.Feed("Time=x;Time_t=1710421510.000000;Operation=Expand;PLMCommandEnd=1");  // no open begin
  log.Feed("no pairs at all");
  log.Feed("Operation=Query;Duration=-3");
  log.Feed("Operation=Query;Duration=12ms");
  const auto summaries = log.Summaries();
  ASSERT_EQ(summaries.size(), 2u);
  const AuditLog::Summary query = summaries.at("Query");
  EXPECT_EQ(query.count, 10u);
  EXPECT_DOUBLE_EQ(query.median, 5);
  EXPECT_DOUBLE_EQ(query.p95, 10);
  EXPECT_DOUBLE_EQ(query.max, 10);
  const AuditLog::Summary expand = summaries.at("Expand");
  EXPECT_EQ(expand.count, 1u);
  EXPECT_NEAR(expand.max, 250, 1e-6);
  EXPECT_EQ(log.Lines(), 16u);
  // The four are the end without a begin, the line without pairs, the negative duration and the
  // one with a unit behind its number.
  EXPECT_EQ(log.LinesWithoutDuration(), 4u);
  // Fields are split at ";" and each at its first "=", so later ones stay in the value. An empty
  // value or an empty name still makes a pair.
  const auto pairs = AuditLog::Pairs("A=B=C;D=;=E");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("A"), std::string("B=C")));
  EXPECT_EQ(pairs[1], std::make_pair(std::string("D"), std::string("")));
}

TEST(AuditDurations, EveryDurationLineTheLibraryAndItsManagersWrite) {
  // Microseconds are turned into milliseconds, so 2500 gives 2.5. A line whose only duration is
  // negative or has a unit behind it counts as telling none.
  const struct {
    const char* line;
    const char* operation;  // "" when the line tells no duration
    double ms;
  } cases[] = {
      {"Time=x;Time_t=1.0;Operation=RecordedExchange;ProcessorClass=P;Index=1;QueryItems=6;"
       "QueryBytes=48;AnswerItems=6;AnswerBytes=48;DurationMicroseconds=2500",
       "RecordedExchange", 2.5},
      {"Operation=Query;Duration=7", "Query", 7},
      {"Operation=Both;DurationMicroseconds=9000;Duration=4", "Both", 4},  // the milliseconds win
      {"Operation=RecordedExchange;DurationMicroseconds=-1", "", 0},
      {"Operation=RecordedExchange;DurationMicroseconds=2.5ms", "", 0},
      {"Operation=StartForceRecording;Reason=support case", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new log for each line, so the single duration fed is also the maximum checked below.
    AuditLog log;
    log.Feed(c.line);
    const auto summaries = log.Summaries();
    if (!*c.operation) {
      EXPECT_TRUE(summaries.empty());
      EXPECT_EQ(log.LinesWithoutDuration(), 1u);
      continue;
    }
    ASSERT_EQ(summaries.count(c.operation), 1u);
    EXPECT_DOUBLE_EQ(summaries.at(c.operation).max, c.ms);
    EXPECT_EQ(log.LinesWithoutDuration(), 0u);
  }
}

}  // namespace
