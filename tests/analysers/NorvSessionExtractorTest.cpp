// The extractor splits a query: its session header to one stream, the rest
// to another; and the factory function that makes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelTestOutput.h"
#include "TessalineStreamFactory.h"
#include "VelReportCapture.h"

namespace {

using Calls = std::vector<std::string>;

// Answers the reference count as it stood before the call: the AddRef is undone at once, and
// Release returns what is left. An object with a single holder gives 1. The caller must hold a
// reference, or the Release would destroy the object.
unsigned long References(VelBaseUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Each test writes to the extractor and then reads back what the two recording targets received.
// The fixture keeps its own reference on both targets, so their records stay readable whatever the
// extractor does with its references.
class Extractor : public testing::Test {
 protected:
  void SetUp() override {
    session = new VelTestOutput();
    quarn = new VelTestOutput();
    stream =
        TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(session, quarn);
    ASSERT_TRUE(stream);
  }
  // The extractor goes first, as it holds references on both targets; only then do these two calls
  // drop the last ones. The live count is static, so an output leaked by one test would also upset
  // later checks.
  void TearDown() override {
    stream = nullptr;
    session->Release();
    quarn->Release();
    EXPECT_EQ(VelTestOutput::alive, 0);
  }

  VelTestOutput* session = nullptr;
  VelTestOutput* quarn = nullptr;
  VelIComSidlOutputStream_var stream;
};

TEST_F(Extractor, SendsTheHeaderToTheSessionStreamAndTheRestToTheQueryStream) {
  VelReportCapture reports;
  EXPECT_EQ(stream->BeginStream(), S_OK);
  // The header is kind 1 with a count of 2, so it ends after "a" and "b". From then on the type no
  // longer matters: int 7 and string c go to the query stream too.
  EXPECT_EQ(stream->WriteInt(1), S_OK);
  EXPECT_EQ(stream->WriteInt(2), S_OK);
  EXPECT_EQ(stream->WriteString("a"), S_OK);
  EXPECT_EQ(stream->WriteString("b"), S_OK);
  EXPECT_EQ(stream->WriteBinary("text", 4), S_OK);
  EXPECT_EQ(stream->WriteDouble(2.5), S_OK);
  EXPECT_EQ(stream->WriteInt(7), S_OK);
  EXPECT_EQ(stream->WriteString("c"), S_OK);
  EXPECT_EQ(stream->EndStream(), S_OK);
  EXPECT_EQ(session->calls, (Calls{"begin", "int 1", "int 2", "string a", "string b", "end"}));
  EXPECT_EQ(quarn->calls,
            (Calls{"begin", "binary 4 text", "double 2.5", "int 7", "string c", "end"}));
  EXPECT_EQ(reports.Count(), 0u);
}

// The count is 1 and kind 2 adds four, so five strings belong to the session and the sixth, "q",
// is the first item of the query.
TEST_F(Extractor, KindTwoCarriesFourMoreStrings) {
  stream->BeginStream();
  stream->WriteInt(2);
  stream->WriteInt(1);
  for (const char* s : {"s1", "s2", "s3", "s4", "s5"}) EXPECT_EQ(stream->WriteString(s), S_OK);
  stream->WriteString("q");
  stream->EndStream();
  EXPECT_EQ(session->calls, (Calls{"begin", "int 2", "int 1", "string s1", "string s2", "string s3",
                                   "string s4", "string s5", "end"}));
  EXPECT_EQ(quarn->calls, (Calls{"begin", "string q", "end"}));
}

// A first item that is not an int means there is no header, and the later int 3 does not start
// one. The session stream is still begun and ended.
TEST_F(Extractor, WithoutHeaderEverythingGoesToTheQueryStream) {
  stream->BeginStream();
  stream->WriteString("q");
  stream->WriteInt(3);
  stream->EndStream();
  EXPECT_EQ(session->calls, (Calls{"begin", "end"}));
  EXPECT_EQ(quarn->calls, (Calls{"begin", "string q", "int 3", "end"}));
}

TEST_F(Extractor, RefusesABinaryAmongTheCountedItems) {
  VelReportCapture reports;
  stream->BeginStream();
  stream->WriteInt(1);
  stream->WriteInt(2);
  // Two strings are still due here. The refused binary reaches neither target, and one report is
  // made.
  EXPECT_EQ(stream->WriteBinary("x", 1), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(
      reports.HasFile("Tessaline\\Brannock.m\\src\\VelOmyOutputStreamNorvSessionQuarnExtractor"));
  EXPECT_EQ(session->calls, (Calls{"begin", "int 1", "int 2"}));
  EXPECT_EQ(quarn->calls, (Calls{"begin"}));
}

TEST_F(Extractor, PassesATargetsWriteFailureOnButNotItsBeginOrEnd) {
  session->AnswerOn("begin", E_FAIL);
  quarn->AnswerOn("binary", E_INVALIDARG);
  EXPECT_EQ(stream->BeginStream(), S_OK);
  stream->WriteInt(1);
  stream->WriteInt(1);
  session->AnswerOn("string", E_FAIL);
  // The failed string still uses up the header's count of 1: the binary after it gets the query
  // stream's answer, not the E_UNEXPECTED of a binary inside the header.
  EXPECT_EQ(stream->WriteString("a"), E_FAIL);
  EXPECT_EQ(stream->WriteBinary("x", 1), E_INVALIDARG);
  quarn->AnswerOn("end", E_FAIL);
  EXPECT_EQ(stream->EndStream(), S_OK);
}

TEST(ExtractorFactory, NullTargetGivesNothing) {
  struct Case {
    bool session, quarn;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    VelTestOutput* target = new VelTestOutput();
    VelReportCapture reports;
    VelIComSidlOutputStream_var made =
        TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(
            c.session ? target : nullptr, c.quarn ? target : nullptr);
    EXPECT_FALSE(made);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].file, "Tessaline\\Brannock.m\\src\\TessalineStreamFactory");
    // A count of 2 would mean that the factory took a reference on the valid target before
    // refusing the null one.
    EXPECT_EQ(References(target), 1u) << "nothing holds the given stream";
    target->Release();
  }
}

TEST(ExtractorFactory, TheResultHoldsTheOnlyReferenceAndTheTargets) {
  VelTestOutput* session = new VelTestOutput();
  VelTestOutput* quarn = new VelTestOutput();
  VelIComSidlOutputStream_var made =
      TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(session, quarn);
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->IsA(), "VelOmyOutputStreamNorvSessionQuarnExtractor");
  EXPECT_EQ(References(made.GetPointer()), 1u);
  session->Release();
  quarn->Release();
  // The test's own references are gone by now, so both targets live only through the extractor and
  // must go with it.
  EXPECT_EQ(VelTestOutput::alive, 2) << "the extractor keeps its targets";
  made = nullptr;
  EXPECT_EQ(VelTestOutput::alive, 0);
}

}  // namespace
