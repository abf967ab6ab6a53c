// Scrambled exchanges in process: client, scrambling tube, recorder, then
// the server's side (an unscrambling tube in front of the loopback echo).
// What the client reads is what it wrote; what is recorded keeps the
// session header readable and the binaries past it scrambled; recorded
// exchanges read back in clear through the compatibility services; a
// damaged record or an unusable key fails, never giving other bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "ScramblingRoad.h"
#include "TessalineStreamFactory.h"
#include "VelOmyTubeFromStreams.h"
#include "VelReportCapture.h"
#include "VelReportSource.h"

namespace {

// Sets up a keyring with keys 7 and 12, names it in the setting and opens an empty recording.
// Tests run an exchange through Record, may alter what was stored, then read it back through
// ClearQuery or ClearAnswer.
class ScrambledExchange : public testing::Test {
 protected:
  void SetUp() override {
    // The keyring comes before the setting, which needs its path.
    keyring = std::make_unique<TestKeyring>(folder, std::vector<unsigned>{7, 12});
    setting = std::make_unique<ScopedSetting>(kKeyringSetting, keyring->Path().c_str());
    recording = std::make_unique<TestRecording>(folder.File("session.vst"));
    // A fatal failure here makes the test framework skip the test body, so the helpers can rely on
    // an open recording.
    ASSERT_NE(recording->Messages(), nullptr);
  }

  // Records one exchange of `query` as exchange (P, index).
  Exchanged Record(int index, const Message& query, unsigned piece = 1 << 20) {
    // The tubes are nested from the server outwards: the recorder wraps the server's side and the
    // scrambling tube wraps the recorder. The recorder therefore sees the messages after the
    // client's side has scrambled them, as they'd cross the wire. The default piece of 1 << 20
    // bytes is larger than the biggest binary of these tests, 200000 bytes.
    VelIComSidlStreamTube_var client = PLMMaintenanceCompatibilityServices::CreateScramblingTube(
        Recorder(*recording->storage, ServerSide(), "P", index));
    if (!client) return Exchanged();
    return Exchange(client.GetPointer(), query, piece);
  }

  // The caller owns the returned handler and must release it, as the helpers below do.
  VelOmyStreamHandler* Open(int index, PLMMaintenanceMessageStreamType type) {
    return recording->storage->GetMessageStream(PLMMaintenanceMessageStreamId("P", index, type));
  }

  Message RecordedItems(int index, PLMMaintenanceMessageStreamType type) {
    VelOmyStreamHandler* stream = Open(index, type);
    Message items = Recorded(stream);
    stream->Release();
    return items;
  }

  // The recorded query read back in clear.
  HRESULT ClearQuery(int index, Message& items) {
    VelTestOutput* out = new VelTestOutput();
    const HRESULT hr = PLMMaintenanceCompatibilityServices::ExtractUnscrambledPLMMaintenanceStream(
        out, *recording->storage, PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceOutputMessage));
    // The items are copied before the output is released, and whatever the result was. Tests of
    // failures depend on this: they check what had come out by the time the read failed.
    items = out->items;
    out->Release();
    return hr;
  }

  // The recorded answer read back in clear, in the shape of `shape`.
  HRESULT ClearAnswer(int index, const Message& shape, Message& items) {
    // An answer can't be read by itself: the query is handed over with it, so a query that was
    // exchanged for another makes this read fail too.
    VelOmyStreamHandler* query = Open(index, PLMMaintenanceOutputMessage);
    VelOmyStreamHandler* answer = Open(index, PLMMaintenanceInputMessage);
    VelIComSidlInputStream* clear = nullptr;
    HRESULT hr = PLMMaintenanceCompatibilityServices::CreateUnscrambledInput(&clear, query, answer);
    // Both handlers are released before the result is looked at, so the failure path gives them
    // back as well.
    query->Release();
    answer->Release();
    // Cleared before the early return, so a failed creation can't leave items of an earlier read
    // for the caller to mistake for new ones.
    items.clear();
    if (FAILED(hr)) return hr;
    hr = ReadItems(clear, shape, items);
    clear->Release();
    return hr;
  }

  // Flips one bit of the recorded stream at `offset` from the start of `bytes` in it.
  void Damage(int index, PLMMaintenanceMessageStreamType type, const std::string& bytes,
              size_t offset) {
    // The bytes are looked up in the raw stream, so they must be stored there in one unbroken run.
    // `offset` isn't checked and must be smaller than the size of `bytes`.
    VelOmyStreamHandler* stream = Open(index, type);
    std::vector<char>& raw = stream->GetStream()->MutableBytes();
    auto at = std::search(raw.begin(), raw.end(), bytes.begin(), bytes.end());
    ASSERT_NE(at, raw.end());
    at[std::ptrdiff_t(offset)] ^= 0x01;
    stream->GetStream()->Commit();
    stream->Release();
  }

  // Members are destroyed in reverse order: the recording and the setting go first, then the
  // keyring, and the folder that holds their files last.
  VelTestFolder folder;
  std::unique_ptr<TestKeyring> keyring;
  std::unique_ptr<ScopedSetting> setting;
  std::unique_ptr<TestRecording> recording;
};

struct ExchangeCase {
  const char* name;
  Message query;
  bool scrambled;   // binaries past the header are stored scrambled
  unsigned piece;   // the reader's buffer
  // The default lets the rows for version 1 leave this field out.
  unsigned version = 1;
};

// What each scheme adds to a binary, and the end seal of a message.
size_t Overhead(unsigned version) { return version == 2 ? 60 : 44; }
// A version 1 binary grows by 4 length bytes, 24 nonce bytes and 16 tag bytes, 44 in all, so
// "hello" is stored in 49 bytes. Version 2 adds 16 more to each binary and closes the message with
// one further binary item of this size.
constexpr size_t kEndSealBytes = 68;

// The rows whose names start with "bound" repeat situations of version 1 under version 2, and the
// last one has no binary at all past its header. Both large binaries are read with a buffer of
// 1000 bytes, so their 200000 bytes arrive in many pieces. The binary "\0\x01\xff" is given with
// its length because its first byte would otherwise end the string.
std::vector<ExchangeCase> ExchangeCases() {
  const std::string big(200000, 'x');
  return {
      {"two_binaries_and_other_items",
       KeyedQuery(7, {Item::Binary("SELECT part"), Item::Int(-3), Item::Double(2.5),
                      Item::String("tail"), Item::Binary(std::string("\0\x01\xff", 3))}),
       true, 1 << 20},
      {"second_key", KeyedQuery(12, {Item::Binary("hello")}), true, 1 << 20},
      {"empty_binary_passes", KeyedQuery(7, {Item::Binary(""), Item::Binary("after")}), true, 1 << 20},
      {"large_binary_read_in_small_pieces", KeyedQuery(7, {Item::Binary(big)}), true, 1000},
      {"binary_inside_the_header_stays_clear",
       {Item::Int(1), Item::Int(3), Item::String("scrKey=7"), Item::String("scrVersion=1"),
        Item::Binary("header binary"), Item::Binary("body")},
       true, 1 << 20},
      {"kind_2_header", {Item::Int(2), Item::Int(-2), Item::String("scrVersion=1"),
                         Item::String("scrKey=12"), Item::Binary("body")}, true, 1 << 20},
      {"header_without_key_is_clear",
       HeaderThen({"user=alice"}, {Item::Binary("plain"), Item::Int(4)}), false, 1 << 20},
      {"no_header_is_clear", {Item::Binary("no header"), Item::String("s")}, false, 1 << 20},
      {"bound_two_binaries_and_other_items",
       KeyedQuery(7, {Item::Binary("SELECT part"), Item::Int(-3), Item::Double(2.5),
                      Item::String("tail"), Item::Binary(std::string("\0\x01\xff", 3))}, 2),
       true, 1 << 20, 2},
      {"bound_empty_binary_passes", KeyedQuery(7, {Item::Binary(""), Item::Binary("after")}, 2), true,
       1 << 20, 2},
      {"bound_large_binary_read_in_small_pieces", KeyedQuery(7, {Item::Binary(big)}, 2), true, 1000, 2},
      {"bound_binary_inside_the_header_stays_clear",
       {Item::Int(1), Item::Int(3), Item::String("scrKey=7"), Item::String("scrVersion=2"),
        Item::Binary("header binary"), Item::Binary("body")},
       true, 1 << 20, 2},
      {"bound_no_binary_past_the_header", KeyedQuery(12, {Item::Int(4), Item::String("s")}, 2), true,
       1 << 20, 2},
  };
}

class ScrambledExchangeCases : public ScrambledExchange,
                               public testing::WithParamInterface<ExchangeCase> {};

// One exchange is checked from four sides: what the client got back, the stored query, the stored
// answer, and both records read again in clear.
TEST_P(ScrambledExchangeCases, ClientReadsWhatItWroteAndTheRecordReadsBackInClear) {
  const ExchangeCase& c = GetParam();
  Exchanged done = Record(1, c.query, c.piece);
  ASSERT_EQ(done.query, S_OK);
  ASSERT_EQ(done.answer, S_OK);
  EXPECT_EQ(done.items, c.query);  // the server echoes the query it read in clear

  // The record of the query: items of the same kinds, header and other
  // items unchanged, binaries with bytes past the header scrambled (length,
  // nonce and tag added).
  Message expected;
  for (const Item& item : c.query)
    if (item.kind != VelComSidlBinaryItem || !item.bytes.empty()) expected.push_back(item);
  Message stored = RecordedItems(1, PLMMaintenanceOutputMessage);
  if (c.version == 2) {  // the query's end seal closes its record
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().bytes.size(), kEndSealBytes);
    // With the seal taken off, the stored items line up one to one with the expected ones.
    stored.pop_back();
  }
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    ASSERT_EQ(stored[i].kind, expected[i].kind);
    // A binary inside the header is recognised by its text alone. A new case with such a binary
    // must use the same text, or the test will expect it to be scrambled.
    if (c.scrambled && stored[i].kind == VelComSidlBinaryItem &&
        expected[i].bytes != "header binary") {
      EXPECT_EQ(stored[i].bytes.size(), expected[i].bytes.size() + Overhead(c.version)) << i;
      // The first 64 bytes are enough to find a long text, and substr gives the whole of a shorter
      // one. An empty text would be found at position 0, so this check relies on empty binaries
      // having been left out of `expected`.
      EXPECT_EQ(stored[i].bytes.find(expected[i].bytes.substr(0, 64)), std::string::npos) << i;
    } else {
      EXPECT_EQ(stored[i], expected[i]) << i;
    }
  }
  // The record of the answer keeps the pieces in which the scrambling tube
  // read: the same items but for the binaries, which hold no clear text.
  Message answerRest, expectedRest;
  // How a binary is cut up in this record depends on the reads, so the pieces are joined and only
  // their total size is compared.
  std::string answerBytes;
  for (const Item& item : RecordedItems(1, PLMMaintenanceInputMessage)) {
    if (item.kind == VelComSidlBinaryItem) answerBytes += item.bytes;
    else answerRest.push_back(item);
  }
  size_t clearBytes = 0, scrambledBinaries = 0;
  // A binary from the query's header counts as scrambled here, because in the answer it is
  // scrambled like the others. "header binary" and "body" have 13 and 4 bytes, which gives 17 + 2
  // * 44 = 105 bytes under version 1.
  for (const Item& item : expected) {
    if (item.kind != VelComSidlBinaryItem) expectedRest.push_back(item);
    else clearBytes += item.bytes.size(), ++scrambledBinaries;
  }
  EXPECT_EQ(answerRest, expectedRest);
  if (c.scrambled) {
    // For "SELECT part" and the three-byte binary this is 14 + 2 * 44 = 102 bytes under version 1,
    // and 14 + 2 * 60 + 68 = 202 under version 2. A version 2 message without binaries still has
    // the 68 bytes of its seal.
    EXPECT_EQ(answerBytes.size(), clearBytes + Overhead(c.version) * scrambledBinaries +
                                      (c.version == 2 ? kEndSealBytes : 0));
    for (const std::string& clear : Binaries(expected))
      EXPECT_EQ(answerBytes.find(clear.substr(0, 64)), std::string::npos);
  } else {
    EXPECT_EQ(answerBytes.size(), clearBytes);
  }

  Message clear;
  EXPECT_EQ(ClearQuery(1, clear), S_OK);
  Message withoutEmpty;
  for (const Item& item : c.query)
    if (item.kind != VelComSidlBinaryItem || !item.bytes.empty()) withoutEmpty.push_back(item);
  EXPECT_EQ(clear, withoutEmpty);  // a record keeps no empty binary
  // The answer's reader reads every recorded item, an empty binary too.
  EXPECT_EQ(ClearAnswer(1, c.query, clear), S_OK);
  // The clear answer is read in the shape of the query, so it is compared with the full query and
  // not with the list that lacks empty binaries.
  EXPECT_EQ(clear, c.query);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Queries, ScrambledExchangeCases, testing::ValuesIn(ExchangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Equal texts are compared both within one message and at the same place in two exchanges. If
// equal texts gave equal bytes, a reader of the recording could tell which binaries match without
// having the key.
TEST_F(ScrambledExchange, TheSameClearBinaryIsScrambledDifferentlyEachTime) {
  const Message query = KeyedQuery(7, {Item::Binary("same"), Item::Binary("same")});
  ASSERT_EQ(Record(1, query).answer, S_OK);
  ASSERT_EQ(Record(2, query).answer, S_OK);
  const auto first = Binaries(RecordedItems(1, PLMMaintenanceOutputMessage));
  const auto second = Binaries(RecordedItems(2, PLMMaintenanceOutputMessage));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[0], second[0]);
}

struct DamageCase {
  const char* name;
  PLMMaintenanceMessageStreamType record;
  size_t binary;  // which scrambled binary of the record
  size_t offset;  // the byte flipped in it (0-3 length, 4-27 nonce, then text, the last 16 the tag)
  const char* says;  // how the report ends
};

// A changed length makes the binary claim a size that its data doesn't have, which is reported as
// cut short. A changed nonce, text or tag leaves the size right, and the tag check then fails.
const char kDamaged[] = "does not unscramble: it is damaged, or was scrambled with another key";
const char kCut[] = "is cut short";

class DamagedRecord : public ScrambledExchange, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRecord, FailsClearlyAndNeverGivesOtherBytes) {
  const DamageCase& c = GetParam();
  const Message query =
      KeyedQuery(7, {Item::Binary("first secret"), Item::Int(5), Item::Binary("second secret")});
  ASSERT_EQ(Record(1, query).answer, S_OK);
  const auto stored = Binaries(RecordedItems(1, c.record));
  ASSERT_GT(stored.size(), c.binary);
  // Offsets from 1000 up stand for the last byte, which belongs to the tag. "second secret" has 13
  // bytes and is stored in 57, so 1000 becomes 56. Smaller offsets are used as they are: 30 is the
  // third byte of the text, which starts at 28.
  const size_t offset = c.offset < 1000 ? c.offset : stored[c.binary].size() - 1;
  Damage(1, c.record, stored[c.binary], offset);

  // The capture starts after the exchange and the damage, so the reports it holds come from
  // reading the record.
  VelReportCapture reports;
  Message clear;
  HRESULT hr = c.record == PLMMaintenanceOutputMessage ? ClearQuery(1, clear)
                                                       : ClearAnswer(1, query, clear);
  EXPECT_TRUE(FAILED(hr));
  // What came out before the failure is the clear text, and nothing after it.
  ASSERT_LE(clear.size(), query.size());
  for (size_t i = 0; i < clear.size(); ++i) EXPECT_EQ(clear[i], query[i]) << i;
  // Binaries are numbered from 0, so the number of the damaged one is also the number of binaries
  // that must have come out before it: damage to binary 1 still lets binary 0 through.
  EXPECT_EQ(Binaries(clear).size(), c.binary);
  const std::string side = c.record == PLMMaintenanceOutputMessage ? "query" : "answer";
  // The report must name the place as well as the reason, for example "binary 1 of the query does
  // not unscramble: ...".
  EXPECT_TRUE(reports.HasMessage("binary " + std::to_string(c.binary) + " of the " + side + " " +
                                 c.says));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DamagedRecord,
    testing::Values(
        DamageCase{"query_length", PLMMaintenanceOutputMessage, 0, 0, kCut},
        DamageCase{"query_nonce", PLMMaintenanceOutputMessage, 0, 5, kDamaged},
        DamageCase{"query_text", PLMMaintenanceOutputMessage, 0, 30, kDamaged},
        DamageCase{"query_tag_of_second", PLMMaintenanceOutputMessage, 1, 1000, kDamaged},
        DamageCase{"answer_length", PLMMaintenanceInputMessage, 0, 1, kCut},
        DamageCase{"answer_nonce", PLMMaintenanceInputMessage, 0, 4, kDamaged},
        DamageCase{"answer_text_of_second", PLMMaintenanceInputMessage, 1, 30, kDamaged},
        DamageCase{"answer_tag", PLMMaintenanceInputMessage, 0, 1000, kDamaged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrambledExchange, BinaryMovedFromTheAnswerToTheQueryDoesNotUnscramble) {
  // The answer's first binary holds the same clear text under the same key
  // and at the same place, but of the other direction.
  const Message query = KeyedQuery(7, {Item::Binary("first")});
  ASSERT_EQ(Record(1, query).answer, S_OK);
  const std::string queryBinary = Binaries(RecordedItems(1, PLMMaintenanceOutputMessage)).at(0);
  const std::string answerBinary = Binaries(RecordedItems(1, PLMMaintenanceInputMessage)).at(0);
  // With equal sizes the copy below replaces the binary in place and leaves the framing of the
  // stream around it intact. The failure can then come only from the binary's content.
  ASSERT_EQ(queryBinary.size(), answerBinary.size());
  VelOmyStreamHandler* stream = Open(1, PLMMaintenanceOutputMessage);
  std::vector<char>& raw = stream->GetStream()->MutableBytes();
  auto at = std::search(raw.begin(), raw.end(), queryBinary.begin(), queryBinary.end());
  ASSERT_NE(at, raw.end());
  std::copy(answerBinary.begin(), answerBinary.end(), at);
  stream->GetStream()->Commit();
  stream->Release();

  VelReportCapture reports;
  Message clear;
  EXPECT_EQ(ClearQuery(1, clear), E_FAIL);
  // The tag of the copied binary is valid for the answer, so this holds only if the direction
  // takes part in the check.
  EXPECT_TRUE(Binaries(clear).empty());
}

// A recorded message changed as a whole, as someone editing a recording would.
struct TamperCase {
  const char* name;
  PLMMaintenanceMessageStreamType record;  // the record of exchange 1 that is changed
  // Changes the items of that record; `other` is the same record of exchange 4.
  void (*change)(Message& items, const Message& other);
  // This usually names the changed record itself. A whole query taken from another exchange is
  // consistent within itself, however, so there the mismatch shows when the answer of exchange 1
  // is read against it.
  PLMMaintenanceMessageStreamType readsFalse;  // which clear read of exchange 1 must fail
};

// Exchange `n`: binaries and other items past the header, all of them its own.
Message BoundQuery(int n) {
  // The tag is part of both binaries and of the string, so any of them that leaks from exchange 4
  // can be found by searching for "exchange 4".
  const std::string tag = "exchange " + std::to_string(n);
  return KeyedQuery(7, {Item::Binary("first secret of " + tag), Item::Int(n), Item::String(tag),
                        Item::Binary("second secret of " + tag), Item::Int(100 + n)}, 2);
}

// Where the items of BoundQuery stand in its records (the header takes 5;
// the answer, the echo of the query, holds them at the same places).
constexpr size_t kFirstBinary = 5, kInt = 6, kString = 7, kSecondBinary = 8, kLastInt = 9;

class TamperedMessage : public ScrambledExchange, public testing::WithParamInterface<TamperCase> {};

TEST_P(TamperedMessage, FailsToUnscrambleAndShowsNothingOfAnotherExchange) {
  const TamperCase& c = GetParam();
  // Exchange 1 is the one that is changed and read; exchange 4 only supplies foreign items. Both
  // use key 7, so a refusal can't be put down to a different key.
  for (int n : {1, 4}) ASSERT_EQ(Record(n, BoundQuery(n)).answer, S_OK) << n;
  // These are the items as stored: binaries are scrambled, while integers and strings are in clear
  // and can be edited without the key.
  Message items = RecordedItems(1, c.record);
  c.change(items, RecordedItems(4, c.record));
  {
    VelOmyStreamHandler* stream = Open(1, c.record);
    VelIComSidlOutputStream_var out = TessalineStreamFactory::CreateOutputStreamToVelStream(stream);
    ASSERT_EQ(VelComSidlWriteMessage(out.GetPointer(), items), S_OK);
    // The writer is let go before the handler and before the record is read again, so nothing
    // still holds the stream open for writing.
    out = nullptr;
    stream->Release();
  }

  VelReportCapture reports;
  Message clear;
  const HRESULT hr = c.readsFalse == PLMMaintenanceOutputMessage ? ClearQuery(1, clear)
                                                                 : ClearAnswer(1, BoundQuery(1), clear);
  EXPECT_TRUE(FAILED(hr));
  // The search covers every item that came out, also when the read failed halfway, and not just
  // the binaries.
  for (const Item& item : clear) EXPECT_EQ(item.bytes.find("exchange 4"), std::string::npos);
  // A query gives out nothing past the header before its end seal holds.
  if (c.readsFalse == PLMMaintenanceOutputMessage) {
    // The header fills places 0 to 4, so at most 5 items may appear. Even items that were not
    // changed must be held back.
    EXPECT_LE(clear.size(), kFirstBinary);
  }
}

// A stored message has 5 header items, 5 body items and the end seal at place 10. Inserting at
// end() - 1 therefore adds an item that the seal should have covered, push_back adds one behind
// the seal, and pop_back removes the seal itself. The edited integer becomes 4, the value that
// exchange 4 has there.
INSTANTIATE_TEST_SUITE_P(
    Version2, TamperedMessage,
    testing::Values(
        TamperCase{"query_binary_from_another_exchange", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message& o) { m[kFirstBinary] = o[kFirstBinary]; },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_binaries_swapped", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { std::swap(m[kFirstBinary], m[kSecondBinary]); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_binary_dropped", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m.erase(m.begin() + kSecondBinary); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_integer_edited", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m[kInt].intValue = 4; },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_string_edited", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m[kString].bytes = "edited"; },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_header_edited", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m[2].bytes = "user=mallory"; },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_last_item_dropped", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m.erase(m.begin() + kLastInt); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_item_added_at_its_end", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m.insert(m.end() - 1, Item::Int(9)); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_item_added_after_its_end_seal", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m.push_back(Item::Int(9)); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"query_end_seal_dropped", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message&) { m.pop_back(); }, PLMMaintenanceOutputMessage},
        TamperCase{"query_end_seal_of_another_exchange", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message& o) { m.back() = o.back(); },
                   PLMMaintenanceOutputMessage},
        TamperCase{"whole_query_of_another_exchange", PLMMaintenanceOutputMessage,
                   [](Message& m, const Message& o) { m = o; }, PLMMaintenanceInputMessage},
        TamperCase{"answer_binary_from_another_exchange", PLMMaintenanceInputMessage,
                   [](Message& m, const Message& o) { m[kSecondBinary] = o[kSecondBinary]; },
                   PLMMaintenanceInputMessage},
        TamperCase{"answer_integer_edited", PLMMaintenanceInputMessage,
                   [](Message& m, const Message&) { m[kInt].intValue = 4; },
                   PLMMaintenanceInputMessage},
        TamperCase{"answer_end_seal_dropped", PLMMaintenanceInputMessage,
                   [](Message& m, const Message&) { m.pop_back(); }, PLMMaintenanceInputMessage},
        TamperCase{"whole_answer_of_another_exchange", PLMMaintenanceInputMessage,
                   [](Message& m, const Message& o) { m = o; }, PLMMaintenanceInputMessage}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  const char* name;
  Message query;
  const char* keyringText;  // null: the test keyring; "" : the setting unset
  mode_t mode;
  // Only the start is compared, because some reports go on with the path of the keyring, which
  // differs from run to run.
  std::string reason;       // the start of the report
};

class UnusableKey : public ScrambledExchange, public testing::WithParamInterface<KeyCase> {};

TEST_P(UnusableKey, QueryIsRefusedBeforeAnyBinaryLeavesInClear) {
  const KeyCase& c = GetParam();
  // Declared outside the branches so that the replaced setting lasts for the whole test; inside a
  // branch it would end before the query is written.
  std::unique_ptr<ScopedSetting> other;
  if (c.keyringText && !*c.keyringText) {
    other = std::make_unique<ScopedSetting>(kKeyringSetting, nullptr);
  } else if (c.keyringText) {
    const std::string path = folder.File("other-keyring");
    VelWriteWholeFile(path, c.keyringText);
    // chmod sets the mode exactly, whereas the mode given to a new file is reduced by the
    // process's umask.
    chmod(path.c_str(), c.mode);
    other = std::make_unique<ScopedSetting>(kKeyringSetting, path.c_str());
  }
  // The client's side alone, in front of a tube that keeps what reaches it.
  VelTestOutput* wire = new VelTestOutput();
  VelIComSidlStreamTube_var streams;
  // The tube gets the output for queries and null for answers, since this test never reads an
  // answer.
  streams.Attach(new VelOmyTubeFromStreams(VelBaseUnknown_var(wire), VelBaseUnknown_var()));
  VelIComSidlStreamTube_var client = PLMMaintenanceCompatibilityServices::CreateScramblingTube(streams);
  ASSERT_TRUE(client);

  VelReportCapture reports;
  VelIComSidlOutputStream* q = nullptr;
  // Opening the query stream succeeds even when the key is unusable; the refusal comes when the
  // message is written.
  ASSERT_EQ(client->GetQueryStream(&q), S_OK);
  EXPECT_EQ(VelComSidlWriteMessage(q, c.query), E_FAIL);
  q->Release();
  // Header items may have reached the wire by then, but no binary may have, neither scrambled nor
  // in clear.
  EXPECT_TRUE(Binaries(wire->items).empty());
  // The message must not be ended either, or the receiver could take the part that was sent for a
  // complete query.
  EXPECT_EQ(wire->Count("end"), 0);
  bool found = false;
  for (const auto& r : reports.reports) {
    // rfind with position 0 looks at the start of the message only, so this tests for a prefix.
    if (r.message.rfind(c.reason, 0) == 0) {
      found = true;
      EXPECT_EQ(r.file, "Tessaline\\VelScrambling.m\\src\\VelPLMScramblingQueryStream");
      EXPECT_TRUE(VelNamesARepositorySource(r.file));
    }
    // No report may contain a key of the test keyring in hexadecimal. This is checked for all
    // reports, not just the one with the expected reason.
    for (const std::string& hex : keyring->AllHex()) EXPECT_EQ(r.message.find(hex), std::string::npos);
  }
  EXPECT_TRUE(found) << c.reason;
  wire->Release();
}

// One valid keyring line: a number, then 64 hexadecimal digits for a 32-byte key. Number 9 isn't
// in the fixture's keyring, which has 7 and 12, so a key from there can't stand in for it.
const char kGoodLine[] = "9 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, UnusableKey,
    testing::Values(
        KeyCase{"key_not_in_keyring", KeyedQuery(8, {Item::Binary("x")}), nullptr, 0600,
                "scrambling key 8 is not in the keyring"},
        KeyCase{"unknown_version",
                HeaderThen({"scrKey=7", "scrVersion=3"}, {Item::Binary("x")}), nullptr, 0600,
                "unknown scrambling version 3"},
        KeyCase{"key_without_version", HeaderThen({"scrKey=7"}, {Item::Binary("x")}), nullptr,
                0600, "the session header names scrambling key 7 but no scrambling version"},
        KeyCase{"version_without_key", HeaderThen({"scrVersion=1"}, {Item::Binary("x")}),
                nullptr, 0600, "the session header names scrambling version 1 but no scrambling key"},
        KeyCase{"no_body_binary_still_checked", KeyedQuery(8, {Item::Int(3)}), nullptr, 0600,
                "scrambling key 8 is not in the keyring"},
        KeyCase{"setting_unset", KeyedQuery(7, {Item::Binary("x")}), "", 0600,
                "no scrambling keyring: the setting BRANNOCK_SCRAMBLING_KEYRING is not set"},
        KeyCase{"keyring_readable_by_others", KeyedQuery(9, {Item::Binary("x")}), kGoodLine,
                0644, "the keyring "},
        KeyCase{"keyring_line_without_key", KeyedQuery(9, {Item::Binary("x")}),
                "9 0011223344\n", 0600, "line 1 of the keyring "},
        KeyCase{"keyring_number_twice", KeyedQuery(9, {Item::Binary("x")}),
                "# two\n9 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
                "9 ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100\n",
                0600, "line 3 of the keyring "},
        KeyCase{"keyring_empty", KeyedQuery(9, {Item::Binary("x")}), "# nothing\n", 0600,
                "the keyring "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrambledExchange, KeyringOfAnotherModeOrPlaceIsNamedInTheReport) {
  // The reasons of a refused keyring file, each in one report.
  struct {
    const char* name;
    mode_t mode;
    bool exists;
    const char* says;
  } cases[] = {
      {"group-readable", 0640, true, "may be read or changed by others than its owner (mode 0640)"},
      {"world-writable", 0602, true, "may be read or changed by others than its owner (mode 0602)"},
      {"missing", 0600, false, "cannot open the keyring"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File(c.name);
    if (c.exists) {
      // The content is valid, so the mode is the only reason left to refuse the file. Mode 0640
      // lets the group read it and 0602 lets others write it; either one is enough.
      VelWriteWholeFile(path, kGoodLine);
      chmod(path.c_str(), c.mode);
    }
    // The setting and the capture live for one round of the loop, so each case sees its own file
    // and its own reports.
    ScopedSetting named(kKeyringSetting, path.c_str());
    VelReportCapture reports;
    Exchanged done = Record(1, KeyedQuery(9, {Item::Binary("x")}));
    EXPECT_EQ(done.query, E_FAIL) << c.name;
    bool found = false;
    for (const auto& r : reports.reports) {
      // The reason may stand anywhere in the message, and one matching report is enough. The
      // search for the first digits of the key still runs over all of them.
      found = found || r.message.find(c.says) != std::string::npos;
      EXPECT_EQ(r.message.find("00112233445566778899"), std::string::npos);
    }
    EXPECT_TRUE(found) << c.name;
  }
}

TEST_F(ScrambledExchange, RecordReadWithAnotherKeyringFails) {
  // The exchange is recorded under the fixture's keyring, and only the reading takes place under
  // the other one.
  const Message query = KeyedQuery(7, {Item::Binary("secret")});
  ASSERT_EQ(Record(1, query).answer, S_OK);
  // Key 7 of another keyring is another key.
  TestKeyring other(folder, {7}, "other");
  ScopedSetting named(kKeyringSetting, other.Path().c_str());
  VelReportCapture reports;
  Message clear;
  // The other keyring does have a key 7, so the lookup succeeds and the read must fail at the
  // binary itself.
  EXPECT_EQ(ClearQuery(1, clear), E_FAIL);
  EXPECT_TRUE(Binaries(clear).empty());
  EXPECT_TRUE(FAILED(ClearAnswer(1, query, clear)));
  // The answer is held to the same rule as the query: the wrong key gives a failure and no binary,
  // never altered bytes.
  EXPECT_TRUE(Binaries(clear).empty());
}

}  // namespace
