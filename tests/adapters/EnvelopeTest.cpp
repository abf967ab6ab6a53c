// The stream envelopes: every call forwarded unchanged, a missing stream
// answered with E_FAIL, GetAvailableBytes reported on every use.
#include <gtest/gtest.h>

#include "StubStreams.h"
#include "VelOmyInputStreamEnveloppe.h"
#include "VelOmyOutputStreamEnveloppe.h"
#include "VelReportCapture.h"

namespace {

// Wraps a stub in an envelope, calls the envelope, and compares what the caller passed and
// received with what the stub saw. The envelope holds its own reference, so a test gives up its
// own and may still read the stub until the envelope is released. Captured reports are part of the
// contract: plain forwarding must stay silent. A null stream is reported at construction by the
// output envelope, but only on use by the input envelope.
const char kInputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyInputStreamEnveloppe";
const char kOutputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyOutputStreamEnveloppe";
const char kAvailableMessage[] =
    "GetAvailableBytes can't be recorded. Contact Integration team (KMR/TLW).";

}  // namespace

TEST(InputEnvelope, ForwardsEveryCallWithItsArgumentsAndResult) {
  StubInput* stub = new StubInput();
  // S_FALSE and E_NOTIMPL are results an envelope would not make up itself, so seeing them proves
  // that the stub's answer came through.
  stub->begin = S_FALSE;
  stub->end = E_NOTIMPL;
  // Used up in the order of the reads below: double, int, string, then two binary pieces.
  stub->script = {StubRead{S_OK, 0, 2.5}, StubRead{S_FALSE, -3}, StubRead{E_FAIL},
                  StubRead{S_OK, 0, 0, "abcd"}, StubRead{S_FALSE, 0, 0, "ef"}};
  VelOmyInputStreamEnveloppe* envelope = new VelOmyInputStreamEnveloppe(stub);
  stub->Release();  // the envelope holds its own reference

  VelReportCapture capture;
  double d = 0;
  int i = 7;
  VelUnicodeString s("kept");
  char buffer[4];
  unsigned int count = 99;
  EXPECT_EQ(envelope->BeginStream(), S_FALSE);
  EXPECT_EQ(envelope->ReadDouble(d), S_OK);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(envelope->ReadInt(i), S_FALSE);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(envelope->ReadString(s), E_FAIL);
  // The failed read leaves the text alone, and the envelope must not clear it either.
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(envelope->ReadBinary(buffer, 4, &count), S_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // This and the next two checks compare the arguments themselves: buffer, capacity and the
  // address of `count` must reach the stream as given, with no local copy between.
  EXPECT_EQ(stub->lastBuffer, buffer);
  EXPECT_EQ(stub->lastCapacity, 4u);
  EXPECT_EQ(stub->lastCount, &count);
  EXPECT_EQ(envelope->ReadBinary(buffer, 4, &count), S_FALSE);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(envelope->EndStream(), E_NOTIMPL);
  EXPECT_EQ(stub->calls, (std::vector<std::string>{"Begin", "Double", "Int", "String", "Binary",
                                                   "Binary", "End"}));
  EXPECT_EQ(capture.Count(), 0u);

  EXPECT_EQ(StubInput::alive, 1);
  envelope->Release();
  EXPECT_EQ(StubInput::alive, 0);  // the last release freed the wrapped stream too
}

TEST(InputEnvelope, ReportsEveryGetAvailableBytesAndAnswersTheCount) {
  StubInput* stub = new StubInput();
  stub->available = 100;
  // The _var adds a reference, so the Release below gives back the one from `new`.
  VelIComSidlInputStream_var envelope(new VelOmyInputStreamEnveloppe(stub));
  envelope->Release();
  stub->Release();

  VelReportCapture capture;
  EXPECT_EQ(envelope->GetAvailableBytes(), 100u);
  EXPECT_EQ(envelope->GetAvailableBytes(), 100u);
  // Two calls, two reports: the message is not limited to the first use. ASSERT stops the test
  // before the loop if the number is wrong.
  ASSERT_EQ(capture.Count(), 2u);
  for (const auto& r : capture.reports) {
    EXPECT_EQ(r.file, kInputFile);
    EXPECT_EQ(r.message, kAvailableMessage);
  }
  EXPECT_STREQ(envelope->IsA(), "VelOmyInputStreamEnveloppe");
}

TEST(InputEnvelope, WithoutStreamReportsAndFails) {
  VelReportCapture capture;
  VelOmyInputStreamEnveloppe* envelope = new VelOmyInputStreamEnveloppe(nullptr);
  EXPECT_EQ(capture.Count(), 0u);  // no check at construction

  double d = 1;
  int i = 2;
  VelUnicodeString s("x");
  char buffer[4];
  unsigned int count = 5;
  EXPECT_EQ(envelope->ReadInt(i), E_FAIL);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].file, kInputFile);
  EXPECT_EQ(envelope->BeginStream(), E_FAIL);
  EXPECT_EQ(envelope->ReadDouble(d), E_FAIL);
  EXPECT_EQ(envelope->ReadString(s), E_FAIL);
  EXPECT_EQ(envelope->ReadBinary(buffer, 4, &count), E_FAIL);
  EXPECT_EQ(envelope->EndStream(), E_FAIL);
  // One from ReadInt above and one from each of the five calls after it.
  EXPECT_EQ(capture.Count(), 6u);
  // The output arguments keep their start values, since the call ends before any stream could
  // write them.
  EXPECT_EQ(i, 2);
  EXPECT_EQ(count, 5u);

  capture.Clear();
  EXPECT_EQ(envelope->GetAvailableBytes(), 0u);
  // Two reports from one call: first the message given on every use, then the one for the missing
  // stream. The order is fixed by the check of reports[0].
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.reports[0].message, kAvailableMessage);
  envelope->Release();
}

TEST(OutputEnvelope, ForwardsEveryCallWithItsArgumentsAndResult) {
  VelTestOutput* stub = new VelTestOutput();
  // Four calls get answers of their own; WriteDouble and WriteString keep the stub's default S_OK,
  // so success and failure are both seen passing through.
  stub->AnswerOn("begin", S_FALSE);
  stub->AnswerOn("int", E_FAIL);
  stub->AnswerOn("binary", E_INVALIDARG);
  stub->AnswerOn("end", E_NOTIMPL);
  VelOmyOutputStreamEnveloppe* envelope = new VelOmyOutputStreamEnveloppe(stub);
  stub->Release();

  VelReportCapture capture;
  const char data[] = "xyz";
  EXPECT_EQ(envelope->BeginStream(), S_FALSE);
  EXPECT_EQ(envelope->WriteDouble(-1.5), S_OK);
  EXPECT_EQ(envelope->WriteInt(42), E_FAIL);
  EXPECT_EQ(envelope->WriteString(VelUnicodeString("abc")), S_OK);
  EXPECT_EQ(envelope->WriteBinary(data, 3), E_INVALIDARG);
  // The same address, so the bytes were not copied on the way.
  EXPECT_EQ(stub->lastBinary, data);
  EXPECT_EQ(envelope->EndStream(), E_NOTIMPL);
  EXPECT_EQ(stub->calls, (std::vector<std::string>{"begin", "double -1.5", "int 42",
                                                   "string abc", "binary 3 xyz", "end"}));
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_STREQ(envelope->IsA(), "VelOmyOutputStreamEnveloppe");

  // The stub is still alive through the envelope's reference alone; releasing the envelope must
  // free both.
  EXPECT_EQ(VelTestOutput::alive, 1);
  envelope->Release();
  EXPECT_EQ(VelTestOutput::alive, 0);
}

TEST(OutputEnvelope, WithoutStreamReportsOnceAtConstructionThenOnEveryCall) {
  VelReportCapture capture;
  VelOmyOutputStreamEnveloppe* envelope = new VelOmyOutputStreamEnveloppe(nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(envelope->BeginStream(), E_FAIL);
  EXPECT_EQ(envelope->WriteDouble(1), E_FAIL);
  EXPECT_EQ(envelope->WriteInt(1), E_FAIL);
  EXPECT_EQ(envelope->WriteString(VelUnicodeString("a")), E_FAIL);
  EXPECT_EQ(envelope->WriteBinary("a", 1), E_FAIL);
  EXPECT_EQ(envelope->EndStream(), E_FAIL);
  // 1 from the constructor + 6 from the operations = 7, all with the same file and message, as the
  // loop checks.
  ASSERT_EQ(capture.Count(), 7u);
  for (const auto& r : capture.reports) {
    EXPECT_EQ(r.file, kOutputFile);
    EXPECT_EQ(r.message, "Invalid output stream");
  }
  envelope->Release();
}
