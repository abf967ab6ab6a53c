// The CRC-32 kept in every stream row. Its values are part of the file: the
// fast path must give, at every length and start, what the table-driven code
// that wrote the existing files gave, and a file written by that code must
// still read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

// The function is internal to the storage library (not exported): its
// source is compiled into this test.
#include "../../platform/storage/src/VelStorageCrc.cpp"

namespace {

unsigned char Pattern(size_t i) { return static_cast<unsigned char>(i * 131u + 7u + (i >> 9)); }

std::vector<unsigned char> PatternBytes(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = Pattern(i);
  return bytes;
}

// The values the table-driven code gave for the first n pattern bytes,
// n = 0..64.
const uint32_t kShort[65] = {
    0x00000000u, 0x4C667A2Eu, 0x03F5EE06u, 0x45D3C3EBu, 0x159094FAu, 0x0BC125C5u, 0x206B2EE6u, 0xFF206B2Eu,
    0xF7921D46u, 0xC04294C0u, 0x717EAD6Du, 0xAA745882u, 0x09135203u, 0xE7BE5425u, 0xA88F0B71u, 0xA4762116u,
    0xEA7E5B68u, 0x293CDDB3u, 0xABF76BF4u, 0x301162F2u, 0x1AE5AF6Fu, 0xE0C066C1u, 0x4C86BA48u, 0xA54959A1u,
    0xE1A4BB31u, 0x655E170Du, 0xC40B7EDFu, 0xDFAB8ECDu, 0xBF00A0E8u, 0x80D50D1Bu, 0x398C0CBFu, 0xB3509C52u,
    0xF0B3A9A8u, 0xD9298305u, 0xE26E39E7u, 0xDF8DEB8Au, 0x620DFA44u, 0x6ADD4778u, 0xD8689CEDu, 0x25B8D04Cu,
    0x1946E4D1u, 0xE3752786u, 0x3834DD93u, 0x26EE6E01u, 0xABF8B947u, 0x407B99AFu, 0x7393076Au, 0xF81E571Eu,
    0x322F18C4u, 0x2052C0DBu, 0x3E414F6Bu, 0x86E2F9EBu, 0xDE32164Cu, 0xE2692272u, 0xBEE61342u, 0xE564326Eu,
    0x4A35AB03u, 0x0D2835E5u, 0xCAB880CFu, 0x6218CF2Fu, 0x51B37285u, 0x13324154u, 0x7F76558Au, 0x337301C0u,
    0x38E4DBB5u,
};

// Lengths around the fold steps (64-byte blocks, 16-byte lanes, a tail of
// single bytes) and one past a 64 KiB page of a large stream.
const std::pair<size_t, uint32_t> kLong[] = {
    {65, 0x6C311B46u},   {79, 0x118A99CBu},   {80, 0x89CDCB09u},   {95, 0x420578D1u},   {96, 0xF22F6F46u},
    {127, 0x8276C596u},  {128, 0xCC816B20u},  {129, 0x9A7C58ADu},  {191, 0x3F92A0DFu},  {192, 0x5858B4C1u},
    {255, 0x17AD3B28u},  {256, 0x0D75AD75u},  {257, 0x6C048A30u},  {1000, 0x72DCDDF3u}, {4096, 0x950C4FB4u},
    {4103, 0x3DFC1DA0u}, {65549, 0xA1FB0454u},
};

// Both paths: the dispatching one (folding where the processor can) and
// the tables alone.
using CrcFunction = uint32_t (*)(const void*, size_t, uint32_t);
const std::pair<const char*, CrcFunction> kPaths[] = {{"dispatch", &VelStorageCrc32},
                                                      {"tables", &VelStorageCrc32Tables}};

TEST(StorageCrc, KnownCheckValue) {
  for (const auto& [path, crc] : kPaths) EXPECT_EQ(crc("123456789", 9, 0), 0xCBF43926u) << path;
}

TEST(StorageCrc, ShortLengthsAtEveryStartGiveTheStoredValues) {
  // The same bytes at each of 16 starts of a buffer: no start may change
  // the value (the fast path loads 16 bytes at a time from anywhere).
  std::vector<unsigned char> buffer(64 + 16 + 64);
  for (const auto& [path, crc] : kPaths) {
    for (size_t start = 0; start < 16; ++start) {
      for (size_t i = 0; i < 64; ++i) buffer[start + i] = Pattern(i);
      for (size_t n = 0; n <= 64; ++n)
        EXPECT_EQ(crc(buffer.data() + start, n, 0), kShort[n]) << path << " start " << start << " length " << n;
    }
  }
}

TEST(StorageCrc, LongLengthsAtEveryStartGiveTheStoredValues) {
  const std::vector<unsigned char> bytes = PatternBytes(65549);
  std::vector<unsigned char> buffer(bytes.size() + 16);
  for (const auto& [path, crc] : kPaths) {
    for (size_t start = 0; start < 16; start += 5) {
      std::copy(bytes.begin(), bytes.end(), buffer.begin() + long(start));
      for (const auto& [n, expected] : kLong)
        EXPECT_EQ(crc(buffer.data() + start, n, 0), expected) << path << " start " << start << " length " << n;
    }
  }
}

TEST(StorageCrc, LargeBufferAndChainedPieces) {
  const std::vector<unsigned char> bytes = PatternBytes(1 << 20);
  for (const auto& [path, crc] : kPaths) {
    EXPECT_EQ(crc(bytes.data(), bytes.size(), 0), 0x6DAC9354u) << path;
    EXPECT_EQ(crc(bytes.data(), 300, 0x12345678u), 0xD8DF1DD1u) << path;
    // Pieces chained through the running value give the value of the whole,
    // whichever path each piece takes.
    for (size_t cut : {size_t(0), size_t(1), size_t(15), size_t(63), size_t(64), size_t(100), size_t(4099),
                       size_t(1 << 19), bytes.size()}) {
      const uint32_t first = crc(bytes.data(), cut, 0);
      EXPECT_EQ(crc(bytes.data() + cut, bytes.size() - cut, first), 0x6DAC9354u) << path << " cut " << cut;
    }
  }
}

// A file written by the table-driven code (the fixture in data/): every
// stream reads back whole, and the same tree written now stores the same
// check in every row.
const size_t kFixtureLengths[] = {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 4103, 20000};

std::string PatternText(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = char(Pattern(i));
  return text;
}

// Writes the tree of the fixture: streams "len<n>" in the root (n even) or
// in "Messages" (n odd), and one with a long name.
void WriteFixtureTree(const std::string& path) {
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  HandlerRef messages(root->OpenStorage("Messages", 2, 1));
  ASSERT_TRUE(messages);
  for (size_t n : kFixtureLengths)
    ASSERT_TRUE(WriteStream(n % 2 ? messages.get() : root.get(), "len" + std::to_string(n), PatternText(n)));
  ASSERT_TRUE(WriteStream(messages.get(), std::string(100, 'n'), PatternText(33)));
}

// (parent, name) -> crc of every row.
std::map<std::tuple<int64_t, std::string>, int64_t> RowChecks(const std::string& path) {
  std::map<std::tuple<int64_t, std::string>, int64_t> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT parent, name, crc FROM element WHERE id > 0", -1, &s, nullptr), SQLITE_OK);
  while (s && sqlite3_step(s) == SQLITE_ROW)
    rows[{sqlite3_column_int64(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1))}] =
        sqlite3_column_int64(s, 2);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

std::string FixtureCopy(const VelTestFolder& folder) {
  std::string source = __FILE__;
  std::string fixture = source.substr(0, source.rfind('/')) + "/data/crc_rows.stg";
  std::string path = folder.File("old.stg");
  EXPECT_TRUE(VelWriteWholeFile(path, VelReadWholeFile(fixture)));
  return path;
}

TEST(StorageCrcFile, AFileWrittenBeforeReadsWhole) {
  VelTestFolder folder;
  const std::string path = FixtureCopy(folder);
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages);
  for (size_t n : kFixtureLengths)
    EXPECT_EQ(ReadStream(n % 2 ? messages.get() : root.get(), "len" + std::to_string(n)), PatternText(n))
        << "len" << n;
  EXPECT_EQ(ReadStream(messages.get(), std::string(100, 'n')), PatternText(33));
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(StorageCrcFile, RowsWrittenNowCarryTheSameChecks) {
  VelTestFolder folder;
  const std::string old = FixtureCopy(folder);
  const std::string made = folder.File("new.stg");
  WriteFixtureTree(made);
  const auto before = RowChecks(old);
  const auto now = RowChecks(made);
  EXPECT_EQ(before.size(), std::size(kFixtureLengths) + 2);  // and "Messages"
  EXPECT_EQ(now, before);
}

}  // namespace
