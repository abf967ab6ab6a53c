// The tube envelope and the tube made of two streams.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "RecordingTestStreams.h"
#include "TessalineStreamFactory.h"
#include "VelOmyStreamHandler.h"
#include "VelOmyTubeEnveloppe.h"
#include "VelOmyTubeFromStreams.h"
#include "VelReportCapture.h"
#include "VelReportSource.h"

namespace {

// Scripted tubes and streams are placed behind the two wrappers to check forwarding, error codes
// and lifetime. The tests usually drop their own references once a wrapper is built, so that the
// wrapper alone keeps the wrapped objects alive. The `alive` counters then show whether its
// release lets them go. Captured reports are counted both where one is due and where a failure
// must stay silent, and their file is compared with paths such as the one below.
const char kEnvelopeFile[] = "Tessaline\\Brannock.m\\src\\VelOmyTubeEnveloppe";

// Takes over a reference the caller already owns, from new or from an out-parameter, and releases
// it with the variable. A borrowed pointer must not be passed, as it would be released once too
// often.
template <class T>
VelVar<T> Adopt(T* p) {
  VelVar<T> v;
  v.Attach(p);
  return v;
}

TEST(TubeEnveloppe, ForwardsAndWrapsTheStreams) {
  RecTestTube* live = new RecTestTube();
  // The test keeps its own reference until after the calls are checked, because `calls` is read
  // through this pointer.
  VelTestOutput* out = new VelTestOutput();
  live->query = out;
  live->queryResult = S_FALSE;  // a success at a limit is passed on with the stream
  live->parametersResult = E_NOTIMPL;
  auto answerHandler = Adopt(new VelOmyStreamHandler());
  live->answer = TessalineStreamFactory::CreateInputStreamFromVelStream(answerHandler.GetPointer());

  VelOmyTubeEnveloppe* envelope = new VelOmyTubeEnveloppe(live);
  live->Release();  // the envelope holds its own
  EXPECT_STREQ(envelope->IsA(), "VelOmyTubeEnveloppe");
  // The comparison is case-sensitive: the envelope's name is "Velnull", while the tube made of
  // streams answers "VelNull".
  EXPECT_STREQ(VelOmyTubeEnveloppe::MetaObject()->ExtendedName(), "Velnull");

  VelHashDico parameters;
  EXPECT_EQ(envelope->SetConnectionParameters(&parameters), E_NOTIMPL);
  // Reading through `live` is valid after its release above only because the envelope still holds
  // the tube.
  EXPECT_EQ(live->parameterCalls, 1);

  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(envelope->GetQueryStream(&q), S_FALSE);
  auto query = Adopt(q);
  ASSERT_TRUE(query);
  // The caller gets a wrapper, not the stream given to the live tube. The recorded calls below
  // show that it passes them through in order.
  EXPECT_STREQ(query->IsA(), "VelOmyOutputStreamEnveloppe");
  query->BeginStream();
  query->WriteInt(4);
  query->EndStream();
  EXPECT_EQ(out->calls, (std::vector<std::string>{"begin", "int 4", "end"}));

  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(envelope->GetAnswerStream(&a), S_OK);
  auto answer = Adopt(a);
  EXPECT_STREQ(answer->IsA(), "VelOmyInputStreamEnveloppe");

  out->Release();
  // Releasing the streams and the envelope releases the live tube.
  query = nullptr;
  answer = nullptr;
  envelope->Release();
  // The counters are shared by the whole process, so an object leaked by an earlier test would
  // show up here as well.
  EXPECT_EQ(RecTestTube::alive, 0);
  EXPECT_EQ(VelTestOutput::alive, 0);
}

TEST(TubeEnveloppe, NoStreamFromTheWrappedTube) {
  VelReportCapture capture;
  RecTestTube* live = new RecTestTube();
  live->queryResult = S_OK;  // success, but no stream
  live->answerResult = E_UNEXPECTED;
  auto envelope = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeEnveloppe(live)));
  live->Release();
  // A marker that is only compared. It proves that the out-parameter stays untouched, which a null
  // start could not tell from a written null.
  VelIComSidlOutputStream* q = reinterpret_cast<VelIComSidlOutputStream*>(0x1);
  EXPECT_EQ(envelope->GetQueryStream(&q), E_FAIL);
  EXPECT_EQ(q, reinterpret_cast<VelIComSidlOutputStream*>(0x1));  // not written
  VelIComSidlInputStream* a = nullptr;
  // The tube's E_UNEXPECTED arrives as E_FAIL: failures of the stream calls are reduced to one
  // code, while SetConnectionParameters passes its result on unchanged.
  EXPECT_EQ(envelope->GetAnswerStream(&a), E_FAIL);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(capture.Count(), 0u);
}

TEST(TubeEnveloppe, WithoutTubeEveryCallReportsAndFails) {
  VelReportCapture capture;
  auto envelope = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeEnveloppe(nullptr)));
  ASSERT_EQ(capture.Count(), 1u);
  VelIComSidlOutputStream* q = nullptr;
  VelIComSidlInputStream* a = nullptr;
  VelHashDico parameters;
  EXPECT_EQ(envelope->SetConnectionParameters(&parameters), E_FAIL);
  EXPECT_EQ(envelope->GetQueryStream(&q), E_FAIL);
  EXPECT_EQ(envelope->GetAnswerStream(&a), E_FAIL);
  // One report from construction and one from each of the three calls make 4. The envelope is
  // built even without a tube, so a caller learns of it through the failing calls.
  ASSERT_EQ(capture.Count(), 4u);
  for (const auto& r : capture.reports) {
    EXPECT_EQ(r.file, kEnvelopeFile);
    EXPECT_EQ(r.message, "Invalid Tube");
  }
}

TEST(TubeFromStreams, HandsOutTheSameStreams) {
  VelTestOutput* out = new VelTestOutput();
  VelBaseUnknown_var output(static_cast<VelBaseUnknown*>(out));
  out->Release();
  auto tube = Adopt(static_cast<VelIComSidlStreamTube*>(
      new VelOmyTubeFromStreams(output, VelBaseUnknown_var())));
  // From here on the tube holds the only reference to the output stream, which the count of 1
  // further down confirms.
  output = nullptr;
  EXPECT_STREQ(tube->IsA(), "VelOmyTubeFromStreams");
  EXPECT_STREQ(VelOmyTubeFromStreams::MetaObject()->ExtendedName(), "VelNull");

  VelIComSidlOutputStream* q1 = nullptr;
  VelIComSidlOutputStream* q2 = nullptr;
  ASSERT_EQ(tube->GetQueryStream(&q1), S_OK);
  ASSERT_EQ(tube->GetQueryStream(&q2), S_OK);
  EXPECT_EQ(q1, static_cast<VelIComSidlOutputStream*>(out));
  // Both calls give the same object but a reference each, so each pointer needs its own Release.
  EXPECT_EQ(q1, q2);
  q1->Release();
  q2->Release();
  EXPECT_EQ(VelTestOutput::alive, 1);  // still held by the tube

  VelReportCapture capture;
  VelIComSidlInputStream* a = nullptr;
  // An absent stream is an ordinary refusal: E_FAIL with no report, as the zero count below
  // confirms.
  EXPECT_EQ(tube->GetAnswerStream(&a), E_FAIL);
  EXPECT_EQ(a, nullptr);
  VelHashDico parameters;
  EXPECT_EQ(tube->SetConnectionParameters(&parameters), E_NOTIMPL);
  EXPECT_EQ(capture.Count(), 0u);
  tube = nullptr;
  EXPECT_EQ(VelTestOutput::alive, 0);
}

TEST(TubeFromStreams, AnswerStreamAndStreamsOfTheWrongKind) {
  auto handler = Adopt(new VelOmyStreamHandler());
  VelIComSidlInputStream_var input =
      TessalineStreamFactory::CreateInputStreamFromVelStream(handler.GetPointer());
  // The same object is passed for both roles, so the tube has to find out by query which interface
  // it supports. It fails as the output and is handed out unchanged as the answer.
  VelBaseUnknown_var in(static_cast<VelBaseUnknown*>(input.GetPointer()));
  // An input stream given as the output is not an output stream: kept as null.
  auto tube = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeFromStreams(in, in)));
  VelIComSidlOutputStream* q = nullptr;
  EXPECT_EQ(tube->GetQueryStream(&q), E_FAIL);
  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(tube->GetAnswerStream(&a), S_OK);
  EXPECT_EQ(a, input.GetPointer());
  a->Release();
}

// A null out-pointer is the caller's broken precondition: reported by the
// tube's class, with a line of its own per operation, and E_UNEXPECTED.
TEST(TubeWrappers, NullOutPointerIsReportedAndUnexpected) {
  RecTestTube* live = new RecTestTube();
  live->query = new VelTestOutput();
  // The assignment took a reference of its own, so this drops the one from new and leaves the tube
  // as the only holder.
  live->query->Release();
  auto envelope = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeEnveloppe(live)));
  live->Release();
  VelTestOutput* out = new VelTestOutput();
  VelBaseUnknown_var output(static_cast<VelBaseUnknown*>(out));
  out->Release();
  auto handler = Adopt(new VelOmyStreamHandler());
  VelIComSidlInputStream_var input =
      TessalineStreamFactory::CreateInputStreamFromVelStream(handler.GetPointer());
  auto fromStreams = Adopt(static_cast<VelIComSidlStreamTube*>(
      new VelOmyTubeFromStreams(output, VelBaseUnknown_var(static_cast<VelBaseUnknown*>(input.GetPointer())))));

  // The tube pointers are borrowed from the variables above, which must stay set until the loop
  // has finished.
  struct Case {
    const char* name;
    VelIComSidlStreamTube* tube;
    bool query;
    const char* file;
  } cases[] = {
      {"envelope query", envelope.GetPointer(), true, kEnvelopeFile},
      {"envelope answer", envelope.GetPointer(), false, kEnvelopeFile},
      {"streams query", fromStreams.GetPointer(), true, "Tessaline\\Brannock.m\\src\\VelOmyTubeFromStreams"},
      {"streams answer", fromStreams.GetPointer(), false, "Tessaline\\Brannock.m\\src\\VelOmyTubeFromStreams"},
  };
  // Equal pairs of file and line collapse in a set, so a size of 4 proves that the four operations
  // report from four different places.
  std::set<std::pair<std::string, int>> places;
  for (const Case& c : cases) {
    // A new capture for each case keeps the count at exactly one and makes the first report the
    // one just caused.
    VelReportCapture capture;
    const HRESULT hr = c.query ? c.tube->GetQueryStream(nullptr) : c.tube->GetAnswerStream(nullptr);
    EXPECT_EQ(hr, E_UNEXPECTED) << c.name;
    ASSERT_EQ(capture.Count(), 1u) << c.name;
    EXPECT_EQ(capture.reports[0].file, c.file) << c.name;
    EXPECT_TRUE(VelNamesARepositorySource(capture.reports[0].file)) << c.name;
    places.emplace(capture.reports[0].file, capture.reports[0].line);
  }
  EXPECT_EQ(places.size(), std::size(cases));
  // Nothing was handed out, so nothing is left holding a reference.
  envelope = nullptr;
  EXPECT_EQ(RecTestTube::alive, 0);
}

}  // namespace
