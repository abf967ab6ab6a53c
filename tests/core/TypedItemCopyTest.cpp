// Copying one typed item from a source of items into an output stream, and
// the items of an input stream read as such a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CoreTestStreams.h"
#include "TessalineStreamFactory.h"
#include "VelCaseName.h"
#include "VelOmyInputStreamItems.h"
#include "VelOmyTypedItemSource.h"
#include "VelOmyTypedRecordFormat.h"

namespace {

// A source that answers every read with `result` and the values below, and
// counts the reads it was asked.
class FixedItems : public VelOmyTypedItemSource {
 public:
  HRESULT ReadDoubleItem(double& value) override { return Answer(value, 0.5); }
  HRESULT ReadIntItem(int& value) override { return Answer(value, 7); }
  HRESULT ReadStringItem(VelUnicodeString& value) override {
    return Answer(value, VelUnicodeString("abc"));
  }
  HRESULT ReadBinaryItem(const char*& data, unsigned int& size) override {
    ++reads;
    // The pointer is handed out even when the read fails, with only the size set to 0, so a caller
    // must go by the result and not by a non-null pointer.
    data = binary.data();
    size = FAILED(result) ? 0 : unsigned(binary.size());
    return result;
  }

  HRESULT result = S_OK;
  std::string binary = "xyz";
  int reads = 0;

 private:
  template <class T>
  HRESULT Answer(T& value, const T& given) {
    ++reads;
    // SUCCEEDED also holds for S_FALSE, so such a read still delivers its value. After a failure
    // the caller's value stays as it was.
    if (SUCCEEDED(result)) value = given;
    return result;
  }
};

// One row of the table: what the source answers, which write the sink refuses, and what must come
// of it. A row whose read fails expects no writes. A row whose tag names no item expects no reads
// either, so the tag has to be judged before the source is touched.
struct CopyCase {
  const char* what;
  int tag;
  HRESULT readResult;
  std::string binary;
  VelOmyEmptyBinary empty;
  const char* failingWrite;  // the kind of write that answers E_FAIL, or null
  HRESULT expected;
  std::vector<std::string> calls;
  int reads;
};

class CopyTypedItem : public testing::TestWithParam<CopyCase> {};

const VelOmyEmptyBinary kWritten = VelOmyEmptyBinary::Written;
const VelOmyEmptyBinary kDropped = VelOmyEmptyBinary::Dropped;
const int kDouble = VelOmyEndianSafeStreamDouble;
const int kInt = VelOmyEndianSafeStreamInt;
const int kString = VelOmyEndianSafeStreamString;
const int kBinary = VelOmyEndianSafeStreamBinary;

}  // namespace

TEST_P(CopyTypedItem, ReadsOneItemOfTheKindAndWritesItWithTheWriteOfItsKind) {
  const CopyCase& c = GetParam();
  FixedItems source;
  source.result = c.readResult;
  source.binary = c.binary;
  VelTestOutput out;
  // The sink records a call even when it answers with a failure: FailingWriteIsTheResult expects
  // both E_FAIL and the entry "int 7".
  if (c.failingWrite) out.AnswerOn(c.failingWrite, E_FAIL);
  // The result is not simply that of the read. BinaryReadAtItsEnd reads with S_FALSE and still
  // expects S_OK, because after a successful read the result of the write counts.
  EXPECT_EQ(VelOmyCopyTypedItem(c.tag, source, &out, c.empty), c.expected);
  EXPECT_EQ(out.calls, c.calls);
  // A failing read also counts once: the copy must not try again, since on a real stream a second
  // read could take a different item.
  EXPECT_EQ(source.reads, c.reads);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTypedItem,
    testing::Values(
        CopyCase{"Double", kDouble, S_OK, "", kWritten, nullptr, S_OK, {"double 0.5"}, 1},
        CopyCase{"Int", kInt, S_OK, "", kWritten, nullptr, S_OK, {"int 7"}, 1},
        CopyCase{"String", kString, S_OK, "", kWritten, nullptr, S_OK, {"string abc"}, 1},
        CopyCase{"Binary", kBinary, S_OK, "xyz", kDropped, nullptr, S_OK, {"binary 3 xyz"}, 1},
        CopyCase{"BinaryReadAtItsEnd", kBinary, S_FALSE, "xyz", kWritten, nullptr, S_OK,
                 {"binary 3 xyz"}, 1},
        CopyCase{"EmptyBinaryWritten", kBinary, S_OK, "", kWritten, nullptr, S_OK, {"binary 0"}, 1},
        CopyCase{"EmptyBinaryDropped", kBinary, S_OK, "", kDropped, nullptr, S_OK, {}, 1},
        CopyCase{"FailingDoubleRead", kDouble, E_NOTIMPL, "", kWritten, nullptr, E_NOTIMPL, {}, 1},
        CopyCase{"FailingIntRead", kInt, E_FAIL, "", kWritten, nullptr, E_FAIL, {}, 1},
        CopyCase{"FailingStringRead", kString, E_UNEXPECTED, "", kWritten, nullptr, E_UNEXPECTED,
                 {}, 1},
        CopyCase{"FailingBinaryRead", kBinary, E_FAIL, "xyz", kWritten, nullptr, E_FAIL, {}, 1},
        CopyCase{"FailingWriteIsTheResult", kInt, S_OK, "", kWritten, "int", E_FAIL, {"int 7"}, 1},
        CopyCase{"FailingBinaryWriteIsTheResult", kBinary, S_OK, "xyz", kWritten, "binary", E_FAIL,
                 {"binary 3 xyz"}, 1},
        CopyCase{"EndTagIsNoItem", VelOmyEndianSafeStreamEnd, S_OK, "", kWritten, nullptr,
                 E_INVALIDARG, {}, 0},
        CopyCase{"ZeroIsNoItem", 0, S_OK, "", kWritten, nullptr, E_INVALIDARG, {}, 0},
        CopyCase{"UnknownTag", 9, S_OK, "", kWritten, nullptr, E_INVALIDARG, {}, 0},
        CopyCase{"NegativeTag", -1, S_OK, "", kWritten, nullptr, E_INVALIDARG, {}, 0}),
    VelCaseName());
// clang-format on

TEST(CopyTypedItem, WithoutASinkReadsNothing) {
  FixedItems source;
  // kInt is a valid tag, so E_INVALIDARG can only come from the null sink. The check has to
  // precede the read, or an item would be taken from the source and lost.
  EXPECT_EQ(VelOmyCopyTypedItem(kInt, source, nullptr, kWritten), E_INVALIDARG);
  EXPECT_EQ(source.reads, 0);
}

namespace {

// An input stream whose binary reads deliver `pieces` (each at most the room
// given, or more when `claimed` says so) with the results given, then fail.
class PieceInput : public ByteInputStream {
 public:
  // The result tells where the item ends: S_OK leaves it open for more pieces, S_FALSE marks the
  // last one.
  struct Piece {
    std::string bytes;
    HRESULT result;
    unsigned int claimed = 0;  // a count to answer in place of the bytes' size, when not 0
  };
  explicit PieceInput(std::vector<Piece> pieces)
      : ByteInputStream(""), _pieces(std::move(pieces)) {}

  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    // No case expects this code, so a reader that overlooks the S_FALSE of the last piece and
    // reads on shows up as a wrong result.
    if (_next == _pieces.size()) return E_UNEXPECTED;
    const Piece& p = _pieces[_next++];
    // The copy is limited to the room given, whatever count is answered below, so an oversized
    // claim does not itself overrun the buffer.
    std::copy(p.bytes.begin(), p.bytes.begin() + std::min<size_t>(p.bytes.size(), capacity),
              buffer);
    *count = p.claimed ? p.claimed : unsigned(p.bytes.size());
    return p.result;
  }

 private:
  std::vector<Piece> _pieces;
  size_t _next = 0;
};

struct PiecesCase {
  const char* what;
  std::vector<PieceInput::Piece> pieces;
  HRESULT expected;
  std::string bytes;
};

class InputStreamItemsBinary : public testing::TestWithParam<PiecesCase> {};

}  // namespace

TEST_P(InputStreamItemsBinary, ReadsTheItemToItsEndOrFailsWithNothing) {
  const PiecesCase& c = GetParam();
  PieceInput input(c.pieces);
  VelOmyInputStreamItems items(&input);
  const char* data = nullptr;
  // No case has an item of 99 bytes, so a reader that leaves the size alone when it fails is
  // noticed.
  unsigned int size = 99;
  EXPECT_EQ(items.ReadBinaryItem(data, size), c.expected);
  // This check is fatal because the next line builds a string from the pointer and this size, and
  // a wrong size would read outside the item.
  ASSERT_EQ(size, c.bytes.size());
  EXPECT_EQ(std::string(data, size), c.bytes);
}

// SeveralPieces joins 2 + 2 + 1 bytes to "abcde". Bytes gathered before a failure are dropped:
// FailingLaterRead already has "ab" and still ends with size 0. NothingAndNoEnd delivers no bytes
// without ending the item; a reader that accepted this as progress could loop forever, so it is an
// error. MoreThanTheRoom claims 0xFFFFFFFF bytes for a piece of two, a count that must be rejected
// before it is used as a length.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputStreamItemsBinary,
    testing::Values(
        PiecesCase{"OnePiece", {{"abc", S_FALSE}}, S_OK, "abc"},
        PiecesCase{"Empty", {{"", S_FALSE}}, S_OK, ""},
        PiecesCase{"SeveralPieces", {{"ab", S_OK}, {"cd", S_OK}, {"e", S_FALSE}}, S_OK, "abcde"},
        PiecesCase{"LastPieceEmpty", {{"ab", S_OK}, {"", S_FALSE}}, S_OK, "ab"},
        PiecesCase{"FailingFirstRead", {{"", E_NOTIMPL}}, E_NOTIMPL, ""},
        PiecesCase{"FailingLaterRead", {{"ab", S_OK}, {"", E_FAIL}}, E_FAIL, ""},
        PiecesCase{"NothingAndNoEnd", {{"ab", S_OK}, {"", S_OK}}, E_FAIL, ""},
        PiecesCase{"MoreThanTheRoom", {{"ab", S_FALSE, 0xFFFFFFFFu}}, E_FAIL, ""}),
    VelCaseName());

TEST(InputStreamItems, ReadsEveryKindOfARecordThroughTheTypedInputStream) {
  // A record written through the typed output stream, with a binary item
  // longer than one piece of the reader.
  const std::string big(150000, 'q');
  ScopedHandler h;
  {
    // The writer has a scope of its own, so it is released before a reader is opened on the same
    // handler.
    VelIComSidlOutputStream_var writer = TessalineStreamFactory::CreateOutputStreamToVelStream(h);
    ASSERT_EQ(writer->BeginStream(), S_OK);
    EXPECT_EQ(writer->WriteDouble(-2.5), S_OK);
    EXPECT_EQ(writer->WriteInt(7), S_OK);
    EXPECT_EQ(writer->WriteString("abc"), S_OK);
    EXPECT_EQ(writer->WriteBinary(big.data(), int(big.size())), S_OK);
    // A null pointer with length 0 is a valid item and is stored: the reader gets it back as
    // "binary 0".
    EXPECT_EQ(writer->WriteBinary(nullptr, 0), S_OK);
    EXPECT_EQ(writer->WriteInt(8), S_OK);
    EXPECT_EQ(writer->EndStream(), S_OK);
  }
  VelIComSidlInputStream_var reader = TessalineStreamFactory::CreateInputStreamFromVelStream(h);
  ASSERT_EQ(reader->BeginStream(), S_OK);
  // The same adapter serves both passes below, the second after another BeginStream, so nothing of
  // the first pass may linger in it.
  VelOmyInputStreamItems items(reader.GetPointer());
  VelTestOutput out;
  // The tags follow the order of the writes, because a read only succeeds for the kind of the next
  // item. kBinary stands twice, for the 150000 bytes and for the empty item.
  for (int tag : {kDouble, kInt, kString, kBinary, kBinary, kInt})
    EXPECT_EQ(VelOmyCopyTypedItem(tag, items, &out, kWritten), S_OK) << tag;
  EXPECT_EQ(out.calls, (std::vector<std::string>{"double -2.5", "int 7", "string abc",
                                                 "binary 150000 " + big, "binary 0", "int 8"}));
  EXPECT_EQ(reader->EndStream(), S_OK);  // every item was read

  // A kind that is not the next item's fails and leaves the item in place.
  ASSERT_EQ(reader->BeginStream(), S_OK);
  VelTestOutput again;
  // The next item is the double -2.5, so asking for a string fails and the sink sees nothing of
  // it. The copy after it proves that the double was not consumed.
  EXPECT_EQ(VelOmyCopyTypedItem(kString, items, &again, kWritten), E_FAIL);
  EXPECT_EQ(VelOmyCopyTypedItem(kDouble, items, &again, kWritten), S_OK);
  EXPECT_EQ(again.calls, (std::vector<std::string>{"double -2.5"}));
}
