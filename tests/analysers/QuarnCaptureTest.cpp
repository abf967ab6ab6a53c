// The query capture stream: the text of the binaries after the header.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "PLMMaintenanceQuarnFromOutputStream.h"
#include "VelReportCapture.h"

namespace {

// Holds a capture object for the test's life.
struct Capture {
  // No reference is added here, so the single Release in the destructor gives back the one the
  // object was created with.
  Capture() : stream(new PLMMaintenanceQuarnFromOutputStream()) {}
  ~Capture() { stream->Release(); }
  PLMMaintenanceQuarnFromOutputStream* operator->() const { return stream; }
  PLMMaintenanceQuarnFromOutputStream* stream;
};

// Begin, a kind 1 header of two strings, the given binaries, end.
void WriteQuery(PLMMaintenanceQuarnFromOutputStream* stream,
                std::initializer_list<const char*> texts) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
  // checks still run.
  ASSERT_EQ(stream->BeginStream(), S_OK);
  ASSERT_EQ(stream->WriteInt(1), S_OK);
  ASSERT_EQ(stream->WriteInt(2), S_OK);
  ASSERT_EQ(stream->WriteString("session"), S_OK);
  ASSERT_EQ(stream->WriteString("settings"), S_OK);
  // The length comes from strlen, so a text ends at its first null byte, and "" is written as a
  // binary of length 0.
  for (const char* text : texts) ASSERT_EQ(stream->WriteBinary(text, int(strlen(text))), S_OK);
  ASSERT_EQ(stream->EndStream(), S_OK);
}

TEST(QuarnCapture, JoinsTheBinariesAfterTheHeader) {
  Capture c;
  VelReportCapture reports;
  WriteQuery(c.stream, {"abc", "", "def"});
  EXPECT_EQ(c->ConvertToString(), "abcdef");
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(QuarnCapture, KeepsTheBytesOfNonAsciiText) {
  Capture c;
  // The binaries hold 3 bytes each, with one two-byte and one three-byte character; all 6 bytes
  // must come back unchanged.
  WriteQuery(c.stream, {"h\xC3\xA9", "\xE2\x82\xAC"});
  EXPECT_EQ(c->ConvertToString().GetUTF8(), "h\xC3\xA9\xE2\x82\xAC");
}

// The header announces one item, and the first binary takes that place: it is accepted, but its
// text is not kept. The second binary is then past the header. The extractor, by contrast, refuses
// a binary there.
TEST(QuarnCapture, DropsABinaryInsideTheHeader) {
  Capture c;
  c->BeginStream();
  c->WriteInt(1);
  c->WriteInt(1);
  EXPECT_EQ(c->WriteBinary("header", 6), S_OK);
  EXPECT_EQ(c->WriteBinary("text", 4), S_OK);
  c->EndStream();
  EXPECT_EQ(c->ConvertToString(), "text");
}

TEST(QuarnCapture, AcceptsBinariesOnlyWithoutHeader) {
  Capture c;
  VelReportCapture reports;
  c->BeginStream();
  EXPECT_EQ(c->WriteBinary("x", 1), S_OK);
  EXPECT_EQ(c->WriteBinary("y", 1), S_OK);
  EXPECT_EQ(c->EndStream(), S_OK);
  EXPECT_EQ(c->ConvertToString(), "xy");
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(QuarnCapture, RefusesOtherItemsAfterTheHeader) {
  Capture c;
  c->BeginStream();
  c->WriteInt(1);
  // With a count of 0 the header ends here, so the 5 below is already an item after it.
  c->WriteInt(0);
  VelReportCapture reports;
  EXPECT_EQ(c->WriteInt(5), E_UNEXPECTED);
  EXPECT_EQ(c->WriteString("s"), E_UNEXPECTED);
  EXPECT_EQ(c->WriteDouble(1.0), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_TRUE(reports.HasFile("Tessaline\\Brannock.m\\src\\PLMMaintenanceQuarnFromOutputStream"));
  // The three refusals do not spoil the capture: it still takes a binary and ends normally.
  EXPECT_EQ(c->WriteBinary("t", 1), S_OK);
  EXPECT_EQ(c->EndStream(), S_OK);
  EXPECT_EQ(c->ConvertToString(), "t");
}

TEST(QuarnCapture, RefusesABinaryWithABadCount) {
  Capture c;
  c->BeginStream();
  VelReportCapture reports;
  EXPECT_EQ(c->WriteBinary("abc", -1), E_INVALIDARG);
  EXPECT_EQ(c->WriteBinary(nullptr, 3), E_INVALIDARG);
  // A null pointer is refused only when the count promises bytes; with a count of 0 it is an empty
  // binary and makes no report.
  EXPECT_EQ(c->WriteBinary(nullptr, 0), S_OK);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_TRUE(c->ConvertToString().IsEmpty());
}

TEST(QuarnCapture, CapturesOnceUntilReset) {
  Capture c;
  WriteQuery(c.stream, {"one"});
  VelReportCapture reports;
  // After a complete capture both calls are refused and the text stays as it was. Only
  // InitQuarnAcquisition empties it and allows another begin.
  EXPECT_EQ(c->BeginStream(), E_UNEXPECTED);
  EXPECT_EQ(c->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(c->ConvertToString(), "one");

  c->InitQuarnAcquisition();
  EXPECT_TRUE(c->ConvertToString().IsEmpty());
  WriteQuery(c.stream, {"two"});
  EXPECT_EQ(c->ConvertToString(), "two");
}

TEST(QuarnCapture, EndWithoutBeginIsRefused) {
  Capture c;
  VelReportCapture reports;
  EXPECT_EQ(c->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 1u);
}

// The joined text is compared, not its pieces: "ab" + "c" equals "a" + "bc". S_FALSE is a success
// code, so a caller must test for S_OK to learn that two queries are the same.
TEST(QuarnCapture, ComparesOnlyCompleteCaptures) {
  Capture a, b, same, other, open;
  WriteQuery(a.stream, {"ab", "c"});
  WriteQuery(same.stream, {"a", "bc"});
  WriteQuery(other.stream, {"abd"});
  // Holds the same text as the first capture but is never ended, so the E_FAIL below comes from
  // its state and not from a difference in text.
  open->BeginStream();
  open->WriteBinary("abc", 3);

  VelReportCapture reports;
  EXPECT_EQ(a->HasSameQuarn(same.stream), S_OK);
  EXPECT_EQ(a->HasSameQuarn(other.stream), S_FALSE);
  EXPECT_EQ(a->HasSameQuarn(nullptr), E_FAIL);
  EXPECT_EQ(a->HasSameQuarn(open.stream), E_FAIL);
  EXPECT_EQ(open->HasSameQuarn(a.stream), E_FAIL);
  // Even compared with itself, a capture that was never begun gives E_FAIL.
  EXPECT_EQ(b->HasSameQuarn(b.stream), E_FAIL);  // idle
  EXPECT_EQ(reports.Count(), 0u);
}

}  // namespace
