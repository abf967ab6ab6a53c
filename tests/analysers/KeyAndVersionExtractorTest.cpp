// The scrambling key and version read out of a query's session header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelOmyOutputStreamKeyAndVersionExtractor.h"
#include "VelReportCapture.h"

namespace {

// Put into both results before the call. Finding it again proves that a value which was not found
// is left unwritten, which a start value of 0 could not tell from a zero read.
constexpr unsigned int kUntouched = 777;

// The rows fix how a string is read. The prefix has to start the string, though blanks may stand
// before it and before the number; reading stops at the first character that is no digit. One
// string yields one value, so "scrKey=12 scrVersion=4" gives the key alone. Of several matching
// strings the last one counts.
struct KeyCase {
  const char* name;
  std::vector<std::string> header;  // the counted strings of a kind 1 header
  std::vector<std::string> after;   // strings written after the header
  KeyAndVersionExtractorStatus status;
  unsigned int key;  // kUntouched when not found
  unsigned int version;
};

// clang-format off
const KeyCase kKeyCases[] = {
    {"Both", {"user=x", "scrVersion=3", "scrKey=42"}, {}, KeyAndVersionExtracted, 42, 3},
    {"VersionOnly", {"scrVersion=2"}, {}, VersionExtracted, kUntouched, 2},
    {"KeyOnly", {"scrKey=4294967295"}, {}, KeyExtracted, 4294967295u, kUntouched},
    {"Neither", {"a", "b"}, {}, NothingExtracted, kUntouched, kUntouched},
    {"KeyAfterHeaderIgnored", {"s"}, {"scrKey=5"}, NothingExtracted, kUntouched, kUntouched},
    {"KeyThenVersionInOneString", {"scrKey=12 scrVersion=4"}, {}, KeyExtracted, 12, kUntouched},
    {"NumberThenOtherCharacters", {"scrKey=17;rest", "scrVersion=9 x"}, {}, KeyAndVersionExtracted, 17, 9},
    {"LetterBeforePrefix", {"xscrKey=5", "yscrVersion=6"}, {}, NothingExtracted, kUntouched, kUntouched},
    {"BlanksBeforeNumber", {"scrKey=  8", " scrVersion=1"}, {}, KeyAndVersionExtracted, 8, 1},
    {"PrefixWithoutNumber", {"scrKey=", "scrVersion=abc"}, {}, NothingExtracted, kUntouched, kUntouched},
    {"LastOneWins", {"scrKey=1", "scrKey=2", "scrVersion=7", "scrVersion=8"}, {}, KeyAndVersionExtracted, 2, 8},
};
// clang-format on

class KeyAndVersion : public testing::TestWithParam<KeyCase> {};

// Kind 1 counts exactly the strings announced, so the second integer is the header's size. The
// strings in after and the binary lie past the header: they are accepted but not searched.
TEST_P(KeyAndVersion, ReadsOnlyTheHeaderStrings) {
  const KeyCase& c = GetParam();
  VelOmyOutputStreamKeyAndVersionExtractor* stream = new VelOmyOutputStreamKeyAndVersionExtractor();
  VelReportCapture reports;
  EXPECT_EQ(stream->BeginStream(), S_OK);
  EXPECT_EQ(stream->WriteInt(1), S_OK);
  EXPECT_EQ(stream->WriteInt(int(c.header.size())), S_OK);
  for (const std::string& s : c.header) EXPECT_EQ(stream->WriteString(s), S_OK);
  for (const std::string& s : c.after) EXPECT_EQ(stream->WriteString(s), S_OK);
  EXPECT_EQ(stream->WriteBinary("text", 4), S_OK);
  EXPECT_EQ(stream->EndStream(), S_OK);

  unsigned int key = kUntouched, version = kUntouched;
  // The status tells which of the two results were written; a caller must not use the other one.
  EXPECT_EQ(stream->GetScramblingKeyAndVersion(key, version), c.status);
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(version, c.version);
  EXPECT_EQ(reports.Count(), 0u);
  stream->Release();
}

INSTANTIATE_TEST_SUITE_P(Table, KeyAndVersion, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           // The row's name becomes part of the test's name, so it has to be
                           // unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Kind 2 adds 4 to the count, so a count of 0 still makes four header strings, and the values sit
// in the last two of them. Since a later match replaces an earlier one, reading a fifth string
// would turn the key into 99.
TEST(KeyAndVersionExtractor, KindTwoHeaderCarriesFourMoreStrings) {
  VelOmyOutputStreamKeyAndVersionExtractor* stream = new VelOmyOutputStreamKeyAndVersionExtractor();
  stream->BeginStream();
  stream->WriteInt(2);
  stream->WriteInt(0);
  for (const char* s : {"a", "b", "scrVersion=5", "scrKey=6"}) stream->WriteString(s);
  stream->WriteString("scrKey=99");  // the query proper
  stream->EndStream();
  unsigned int key = 0, version = 0;
  EXPECT_EQ(stream->GetScramblingKeyAndVersion(key, version), KeyAndVersionExtracted);
  EXPECT_EQ(key, 6u);
  EXPECT_EQ(version, 5u);
  stream->Release();
}

// The second run brings no header and so nothing that could overwrite the first run's 10 and 20.
// Answering NothingExtracted therefore requires that the stream cleared them itself.
TEST(KeyAndVersionExtractor, ABegunAgainStreamForgetsWhatItFound) {
  VelOmyOutputStreamKeyAndVersionExtractor* stream = new VelOmyOutputStreamKeyAndVersionExtractor();
  stream->BeginStream();
  stream->WriteInt(1);
  stream->WriteInt(2);
  stream->WriteString("scrKey=10");
  stream->WriteString("scrVersion=20");
  stream->EndStream();

  stream->BeginStream();
  // A string right after the begin means a query without header.
  stream->WriteString("no header");
  stream->EndStream();
  unsigned int key = kUntouched, version = kUntouched;
  EXPECT_EQ(stream->GetScramblingKeyAndVersion(key, version), NothingExtracted);
  EXPECT_EQ(key, kUntouched);
  EXPECT_EQ(version, kUntouched);
  stream->Release();
}

}  // namespace
