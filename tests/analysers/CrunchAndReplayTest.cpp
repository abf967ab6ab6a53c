// The crunch stream writes one binary, "Crunch!" and the query text, when
// the query ends; the replay stream accepts everything and keeps nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelTestOutput.h"
#include "TessalineStreamFactory.h"
#include "VelOmyOutputStreamReplay.h"
#include "VelOmyOutputStreamWithCrunch.h"
#include "VelOmyStreamHandler.h"
#include "VelReportCapture.h"

namespace {

using Calls = std::vector<std::string>;

// Begin, a kind 2 header (count 0: four strings), the binaries, end.
HRESULT WriteQuery(VelIComSidlOutputStream* stream, const std::vector<std::string>& texts) {
  HRESULT hr = S_OK;
  // Keeps the first failure and lets the writing go on, so the stream gets the whole query even
  // after refusing an item.
  auto check = [&](HRESULT r) {
    if (FAILED(r) && SUCCEEDED(hr)) hr = r;
  };
  check(stream->BeginStream());
  check(stream->WriteInt(2));
  check(stream->WriteInt(0));
  for (const char* s : {"s1", "s2", "s3", "s4"}) check(stream->WriteString(s));
  for (const std::string& t : texts) check(stream->WriteBinary(t.data(), int(t.size())));
  // The stream is ended even after a failed write. The end's own result counts only if nothing
  // failed before it.
  HRESULT end = stream->EndStream();
  return FAILED(hr) ? hr : end;
}

// After SetUp the crunch stream alone keeps the target alive. The target pointer is there for
// looking at the recorded calls and is valid until TearDown releases the crunch.
class Crunch : public testing::Test {
 protected:
  void SetUp() override {
    target = new VelTestOutput();
    crunch = new VelOmyOutputStreamWithCrunch(target);
    target->Release();  // the crunch stream holds its own reference
  }
  // Releasing the crunch must take the target with it, which the live count confirms after each
  // test.
  void TearDown() override {
    crunch->Release();
    EXPECT_EQ(VelTestOutput::alive, 0);
  }
  VelTestOutput* target = nullptr;
  VelOmyOutputStreamWithCrunch* crunch = nullptr;
};

// Writes the items one by one instead of through WriteQuery, so that the target can be looked at
// before EndStream. The binary's length is 11: 7 for the mark and 4 for the joined "ab" and "cd".
TEST_F(Crunch, WritesOneBinaryAtTheEnd) {
  VelReportCapture reports;
  ASSERT_EQ(crunch->BeginStream(), S_OK);
  crunch->WriteInt(2);
  crunch->WriteInt(0);
  for (const char* s : {"s1", "s2", "s3", "s4"}) crunch->WriteString(s);
  crunch->WriteBinary("ab", 2);
  crunch->WriteBinary("cd", 2);
  EXPECT_TRUE(target->calls.empty()) << "nothing reaches the target before the end";
  EXPECT_EQ(crunch->EndStream(), S_OK);
  EXPECT_EQ(target->calls, (Calls{"begin", "binary 11 Crunch!abcd", "end"}));
  EXPECT_EQ(crunch->ConvertToString(), "abcd") << "the capture holds the text alone";
  EXPECT_EQ(reports.Count(), 0u);
}

// InitQuarnAcquisition drops the old text but not the mark, and the target stays attached.
TEST_F(Crunch, ANewCaptureKeepsTheMark) {
  EXPECT_EQ(WriteQuery(crunch, {"old"}), S_OK);
  crunch->InitQuarnAcquisition();
  EXPECT_EQ(crunch->GetCrunchedData(), "Crunch!");
  EXPECT_EQ(WriteQuery(crunch, {"new"}), S_OK);
  EXPECT_EQ(target->calls.back(), "end");
  // The first query left three calls at indexes 0 to 2, and the second begins at 3, so its binary
  // is at 4. Its length is 7 + 3 = 10, with nothing of "old" in it.
  EXPECT_EQ(target->calls[4], "binary 10 Crunch!new");
}

// The mark is there before anything is written, so a query without binaries still sends 7 bytes
// rather than an empty binary.
TEST_F(Crunch, WithoutQueryTextWritesTheMarkAlone) {
  EXPECT_EQ(crunch->GetCrunchedData(), "Crunch!");
  EXPECT_EQ(WriteQuery(crunch, {}), S_OK);
  EXPECT_EQ(target->calls, (Calls{"begin", "binary 7 Crunch!", "end"}));
}

TEST_F(Crunch, CountsTheUtf8Bytes) {
  const std::string text =
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";  // 4 + 1 + 1 + 1 + 1 + 1 characters
  // The text takes 3 + 2 + 1 + 3 + 1 + 4 = 14 bytes, so the binary is 21 long. A length counted in
  // characters would cut the text short.
  EXPECT_EQ(WriteQuery(crunch, {text}), S_OK);
  ASSERT_EQ(target->calls.size(), 3u);  // one binary, its length in bytes
  EXPECT_EQ(target->calls[1], "binary " + std::to_string(7 + text.size()) + " Crunch!" + text);
  EXPECT_EQ(crunch->GetCrunchedData().GetUTF8(), "Crunch!" + text);
}

// A refused item changes neither the capture nor the target. The stream stays begun, so EndStream
// succeeds and sends the mark alone.
TEST_F(Crunch, RefusedItemsComeBackAndReachNothing) {
  VelReportCapture reports;
  crunch->BeginStream();
  crunch->WriteString("no header");  // a string past the header is refused
  EXPECT_EQ(crunch->WriteInt(1), E_UNEXPECTED);
  EXPECT_EQ(crunch->WriteDouble(1.0), E_UNEXPECTED);
  EXPECT_TRUE(target->calls.empty());
  EXPECT_EQ(crunch->EndStream(), S_OK);
  EXPECT_EQ(target->calls, (Calls{"begin", "binary 7 Crunch!", "end"}));
}

// The capture has to end well before the target is touched. When it doesn't, the target sees not
// even a begin, and its code is passed on.
TEST_F(Crunch, AFailedEndOfTheCaptureWritesNothing) {
  VelReportCapture reports;
  EXPECT_EQ(crunch->EndStream(), E_UNEXPECTED);  // never begun
  EXPECT_EQ(reports.Count(), 2u);                // the capture's refusal, then the crunch's
  EXPECT_TRUE(reports.HasFile("Tessaline\\Brannock.m\\src\\VelOmyOutputStreamWithCrunch"));
  EXPECT_TRUE(target->calls.empty());
}

// EndStream sends begin, binary and end to the target in this order and stops at the first
// failure: after a failed binary the target gets no end. The length 8 is the mark and one
// character.
TEST(CrunchTarget, TheFirstFailingCallEndsTheCrunch) {
  struct Case {
    const char* failOn;
    Calls calls;
  } cases[] = {
      {"begin", {"begin"}},
      {"binary", {"begin", "binary 8 Crunch!x"}},
      {"end", {"begin", "binary 8 Crunch!x", "end"}},
  };
  for (const Case& c : cases) {
    VelTestOutput* target = new VelTestOutput();
    target->AnswerOn(c.failOn, E_INVALIDARG);
    VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch(target);
    VelReportCapture reports;
    // The writes before the end don't reach the target, so this code can only come from EndStream,
    // which hands on the target's answer unchanged and reports it once.
    EXPECT_EQ(WriteQuery(crunch, {"x"}), E_INVALIDARG) << c.failOn;
    EXPECT_EQ(target->calls, c.calls) << c.failOn;
    EXPECT_EQ(reports.Count(), 1u) << c.failOn;
    crunch->Release();
    target->Release();
  }
}

// A target is optional. Without one the query is captured as usual, and ending it is no error.
TEST(CrunchTarget, WithoutTargetCapturesAndEnds) {
  VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch();
  VelReportCapture reports;
  EXPECT_EQ(WriteQuery(crunch, {"a", "b"}), S_OK);
  EXPECT_EQ(crunch->GetCrunchedData(), "Crunch!ab");
  EXPECT_EQ(reports.Count(), 0u);
  crunch->Release();
}

// The first two hold "abc" cut at different places, so it is the joined text that is compared and
// not the single binaries. "abd" has the same length and differs in its last character; the empty
// one holds the mark alone.
TEST(CrunchCompare, AnswersWhetherTheCrunchedDataAgree) {
  VelOmyOutputStreamWithCrunch* a = new VelOmyOutputStreamWithCrunch();
  VelOmyOutputStreamWithCrunch* same = new VelOmyOutputStreamWithCrunch();
  VelOmyOutputStreamWithCrunch* other = new VelOmyOutputStreamWithCrunch();
  VelOmyOutputStreamWithCrunch* empty = new VelOmyOutputStreamWithCrunch();
  WriteQuery(a, {"ab", "c"});
  WriteQuery(same, {"a", "bc"});
  WriteQuery(other, {"abd"});

  VelReportCapture reports;
  EXPECT_EQ(a->CompareCrunchedData(same), S_OK);
  EXPECT_EQ(a->CompareCrunchedData(a), S_OK);
  // S_FALSE is a success code: a difference is a normal answer and leaves no report, unlike the
  // null argument below.
  EXPECT_EQ(a->CompareCrunchedData(other), S_FALSE);
  EXPECT_EQ(a->CompareCrunchedData(empty), S_FALSE);
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_EQ(a->CompareCrunchedData(nullptr), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 1u);
  for (VelOmyOutputStreamWithCrunch* s : {a, same, other, empty}) s->Release();
}

// The crunched recording, as the recorder keeps it in a storage stream:
// one binary item holding the mark and the text, nothing else.
TEST(CrunchRecord, KeepsOneBinaryInTheTypedRecord) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler();
  {
    // The inner scope ends the life of the recording stream before the handler is read back. The
    // handler outlives it through the test's own reference.
    VelIComSidlOutputStream_var record =
        TessalineStreamFactory::CreateOutputStreamToVelStream(handler);
    ASSERT_TRUE(record);
    VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch(record.GetPointer());
    EXPECT_EQ(WriteQuery(crunch, {"select ", "caf\xC3\xA9"}), S_OK);
    crunch->Release();
  }
  VelIComSidlInputStream_var replay =
      TessalineStreamFactory::CreateInputStreamFromVelStream(handler);
  ASSERT_TRUE(replay);
  ASSERT_EQ(replay->BeginStream(), S_OK);
  char buffer[64] = {};
  unsigned int count = 0;
  // 7 + 7 + 5 = 19 bytes arrive in room for 64. S_FALSE still means success here, and the count
  // says how much of the buffer belongs to the item.
  EXPECT_EQ(replay->ReadBinary(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(std::string(buffer, count), "Crunch!select caf\xC3\xA9");
  int value = 0;
  EXPECT_EQ(replay->ReadInt(value), E_FAIL) << "nothing but the binary was recorded";
  EXPECT_EQ(replay->EndStream(), S_OK);
  // Lets go of the reading stream before the test gives up its reference to the handler it reads
  // from.
  replay = nullptr;
  handler->Release();
}

// No order of calls is wrong for this stream: it takes an end before any begin, a second begin and
// a second end. A null pointer with a negative length is accepted as well.
TEST(Replay, AcceptsEverythingInAnyOrder) {
  VelOmyOutputStreamReplay* replay = new VelOmyOutputStreamReplay();
  VelReportCapture reports;
  EXPECT_EQ(replay->EndStream(), S_OK);
  EXPECT_EQ(replay->WriteBinary(nullptr, -5), S_OK);
  EXPECT_EQ(replay->WriteInt(1), S_OK);
  EXPECT_EQ(replay->BeginStream(), S_OK);
  EXPECT_EQ(replay->WriteDouble(2.0), S_OK);
  EXPECT_EQ(replay->WriteString("s"), S_OK);
  EXPECT_EQ(replay->BeginStream(), S_OK);
  EXPECT_EQ(replay->EndStream(), S_OK);
  EXPECT_EQ(replay->EndStream(), S_OK);
  EXPECT_EQ(reports.Count(), 0u);

  // A copy is an object of its own.
  VelOmyOutputStreamReplay* copy = new VelOmyOutputStreamReplay(*replay);
  // The original goes first, so the copy must work without it. The 0 from its Release shows that
  // it had just the one reference.
  replay->Release();
  EXPECT_EQ(copy->WriteInt(3), S_OK);
  EXPECT_EQ(copy->Release(), 0u);
}

}  // namespace

// Captures one after another on a thread pass their memory on; each must
// still hold its own mark and text alone, whatever came before it or is
// alive beside it: a large query before a small one, a plain capture after
// a crunch, two captures open at once, one reset and used again.
TEST(CrunchSequence, EachCaptureHoldsOnlyItsOwnText) {
  // Used twice in the first step, which makes a capture of 614400 bytes right before one of two.
  const std::string large(300 * 1024, 'x');
  const std::string huge(5 * 1024 * 1024, 'y');  // more than is kept for the next one
  struct Step {
    bool crunch;
    std::vector<std::string> texts;
  };
  // The order matters, because each step inherits what the one before left: large before small,
  // crunch before plain and back, and a crunch without text, where any leftover would show behind
  // the mark.
  const Step steps[] = {
      {true, {large, large}}, {true, {"ab"}},      {false, {large}}, {false, {"c"}},
      {true, {}},             {true, {huge}},      {false, {"de", "f"}}, {true, {"g"}},
  };
  VelReportCapture reports;
  // Begun and written to but not ended, it holds its memory while the steps come and go, and its
  // text is checked only after the last of them.
  VelOmyOutputStreamWithCrunch* open = new VelOmyOutputStreamWithCrunch();  // alive throughout
  open->BeginStream();
  open->WriteBinary("open", 4);
  for (const Step& step : steps) {
    std::string text;
    for (const std::string& t : step.texts) text += t;
    // Both kinds are handled through the capture class that the crunch stream derives from. The
    // cast further down is valid only where step.crunch chose the derived class.
    PLMMaintenanceQuarnFromOutputStream* capture =
        step.crunch ? new VelOmyOutputStreamWithCrunch() : new PLMMaintenanceQuarnFromOutputStream();
    EXPECT_EQ(WriteQuery(capture, step.texts), S_OK);
    EXPECT_EQ(capture->ConvertToString().GetUTF8(), text);
    if (step.crunch) {
      EXPECT_EQ(static_cast<VelOmyOutputStreamWithCrunch*>(capture)->GetCrunchedData().GetUTF8(),
                "Crunch!" + text);
    }
    // The same object is used a second time. The old text must be gone before "again" is captured,
    // even after the 5 MB step.
    capture->InitQuarnAcquisition();
    EXPECT_EQ(WriteQuery(capture, {"again"}), S_OK);
    EXPECT_EQ(capture->ConvertToString(), "again");
    capture->Release();
  }
  EXPECT_EQ(open->GetCrunchedData(), "Crunch!open");
  open->Release();
  EXPECT_EQ(reports.Count(), 0u);
}
