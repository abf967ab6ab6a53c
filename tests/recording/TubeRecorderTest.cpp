// The tube recorder over the loopback tube and over scripted tubes, with
// its records in memory streams.
#include <gtest/gtest.h>

#include "RecordingRoad.h"
#include "VelOmyStreamHandler.h"
#include "VelReportCapture.h"

namespace {

// The recorder is driven as a client would drive it: the query stream is obtained, written and
// released, then the answer stream is read, and the records are inspected afterwards. The fixture
// provides a loopback tube, whose echo makes the answer equal to the query, and two memory records
// that outlive the recorder. Where a failure has to be forced, a scripted RecTestTube takes the
// place of the loopback tube. Adopt takes over the reference a new object is born with and adds
// none.
template <class T>
VelVar<T> Adopt(T* p) {
  VelVar<T> v;
  v.Attach(p);
  return v;
}

// Copies the stored bytes without interpreting them, so a test can check the exact format where
// Replay would show only the decoded items.
std::string Bytes(VelOmyStreamHandler* h) {
  const std::vector<char>& b = h->GetStream()->Bytes();
  return std::string(b.begin(), b.end());
}

class TubeRecorder : public testing::Test {
 protected:
  void SetUp() override {
    parameters.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
    VelIComSidlStreamTube* tube = nullptr;
    ASSERT_EQ(VelComSidlCreateStreamTube(parameters.Get(), &tube), S_OK);
    // Attach takes over the reference that the creation call handed out, so there is no Release
    // for the raw pointer.
    live.Attach(tube);
  }
  // The answer record comes before the query record. Both have the same type, so swapped arguments
  // would compile and mix up the two records.
  VelVar<VelIComSidlStreamTube> Recorder(bool crunch, VelOmyStreamHandler* answer,
                                         VelOmyStreamHandler* query) {
    return Adopt(static_cast<VelIComSidlStreamTube*>(
        new VelOmyTubeRecorder(live.GetPointer(), parameters.Get(), answer, query, crunch)));
  }

  Parameters parameters;
  VelIComSidlStreamTube_var live;
  VelVar<VelOmyStreamHandler> answerRecord = Adopt(new VelOmyStreamHandler());
  VelVar<VelOmyStreamHandler> queryRecord = Adopt(new VelOmyStreamHandler());
};

TEST_F(TubeRecorder, RecordsQueryAndAnswerItemByItem) {
  auto recorder = Recorder(false, answerRecord.GetPointer(), queryRecord.GetPointer());
  EXPECT_STREQ(recorder->IsA(), "VelOmyTubeRecorder");
  EXPECT_STREQ(VelOmyTubeRecorder::MetaObject()->ExtendedName(), "VelNull");
  const VelComSidlMessage query = {VelComSidlItem::Int(1), VelComSidlItem::String("ab")};

  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(recorder->GetQueryStream(&q), S_OK);
  EXPECT_EQ(WriteItems(q, query), S_OK);
  q->Release();
  // Mark, 02 01 00 00 00, 03 02 00 'a' 'b', end tag.
  const std::string bytes = Bytes(queryRecord.GetPointer());
  // One byte for the mark, five for the int (tag and four bytes, lowest first), five for the
  // string (tag, two length bytes, two characters) and one for the end tag make 12.
  ASSERT_EQ(bytes.size(), 12u);
  // The literal is split before "ab" because a and b are hex digits and would otherwise be read as
  // part of the \x00 escape. The length 11 is given because the text contains zeros.
  EXPECT_EQ(bytes.substr(1), std::string("\x02\x01\x00\x00\x00\x03\x02\x00" "ab\x05", 11));

  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(recorder->GetAnswerStream(&a), S_OK);
  HRESULT end = E_FAIL;
  EXPECT_EQ(ReadItems(a, query, &end), LinesOf(query));
  EXPECT_EQ(end, S_OK);
  a->Release();
  EXPECT_EQ(Replay(answerRecord.GetPointer()), Framed(LinesOf(query)));
}

TEST_F(TubeRecorder, CrunchKeepsOnlyTheQueryText) {
  // With crunching on, what is recorded differs from what is sent, so the record and the echo are
  // checked separately.
  auto recorder = Recorder(true, answerRecord.GetPointer(), queryRecord.GetPointer());
  const VelComSidlMessage query = SessionQuery({"hello ", "world"});
  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(recorder->GetQueryStream(&q), S_OK);
  EXPECT_EQ(WriteItems(q, query), S_OK);
  q->Release();
  EXPECT_EQ(Replay(queryRecord.GetPointer()), Framed(LinesOf({VelComSidlItem::Binary("Crunch!hello world")})));

  // The live tube received the full query: its echo carries the header.
  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(recorder->GetAnswerStream(&a), S_OK);
  EXPECT_EQ(ReadItems(a, query), LinesOf(query));
  a->Release();
  EXPECT_EQ(Replay(answerRecord.GetPointer()), Framed(LinesOf(query)));  // never crunched
}

TEST_F(TubeRecorder, ItemsTheLiveTubeRefusesAreNotRecorded) {
  // The limit has to be set before a tube is created, so the fixture's tube, made without it, is
  // replaced by a new one.
  parameters.Set("SidlMaxRecordSize", "64");
  VelIComSidlStreamTube* tube = nullptr;
  ASSERT_EQ(VelComSidlCreateStreamTube(parameters.Get(), &tube), S_OK);
  live.Attach(tube);
  auto recorder = Recorder(false, answerRecord.GetPointer(), queryRecord.GetPointer());
  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(recorder->GetQueryStream(&q), S_OK);
  ASSERT_EQ(q->BeginStream(), S_OK);
  EXPECT_EQ(q->WriteInt(5), S_OK);
  // 100 bytes exceed the limit of 64, while the int before them fits. The refusal is not final:
  // the stream can still be ended with S_OK, and the record shows the int followed directly by the
  // end.
  std::string big(100, 'z');
  EXPECT_EQ(q->WriteBinary(big.data(), int(big.size())), E_FAIL);
  EXPECT_EQ(q->EndStream(), S_OK);
  q->Release();
  EXPECT_EQ(Replay(queryRecord.GetPointer()), Framed({"int 5"}));
}

TEST_F(TubeRecorder, LiveTubeFailureLeavesTheRecordUntouched) {
  VelReportCapture capture;
  // The raw pointer is used only to set the results before the recorder is built. The recorder
  // then holds its own reference, so the test can release this one.
  RecTestTube* scripted = new RecTestTube();
  scripted->queryResult = E_FAIL;
  scripted->answerResult = E_FAIL;
  scripted->parametersResult = E_NOTIMPL;
  auto recorder = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeRecorder(
      scripted, parameters.Get(), answerRecord.GetPointer(), queryRecord.GetPointer(), 0)));
  scripted->Release();
  VelIComSidlOutputStream* q = nullptr;
  EXPECT_EQ(recorder->GetQueryStream(&q), E_FAIL);
  EXPECT_EQ(q, nullptr);
  VelIComSidlInputStream* a = nullptr;
  EXPECT_EQ(recorder->GetAnswerStream(&a), E_FAIL);
  EXPECT_EQ(a, nullptr);
  // Not even the mark byte is written. The live tube must deliver its stream before recording
  // begins, or a failed call would leave a started record.
  EXPECT_EQ(queryRecord->GetStream()->Size(), 0u);
  EXPECT_EQ(answerRecord->GetStream()->Size(), 0u);
  EXPECT_EQ(recorder->SetConnectionParameters(parameters.Get()), E_NOTIMPL);

  // A live tube that succeeds without a stream.
  RecTestTube* empty = new RecTestTube();
  auto recorder2 = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeRecorder(
      empty, parameters.Get(), answerRecord.GetPointer(), queryRecord.GetPointer(), 0)));
  empty->Release();
  // The tube's S_OK is not passed on here, since the caller would take it as a promise of a usable
  // stream.
  EXPECT_EQ(recorder2->GetQueryStream(&q), E_UNEXPECTED);
  EXPECT_EQ(q, nullptr);
  EXPECT_GE(capture.Count(), 3u);
  EXPECT_TRUE(capture.HasFile("Tessaline\\Brannock.m\\src\\VelOmyTubeRecorder"));
}

TEST_F(TubeRecorder, MissingQueryRecordStillRecordsTheAnswer) {
  VelReportCapture capture;
  // Only the query record is null, so the test shows that the two directions are checked
  // independently.
  auto recorder = Recorder(false, answerRecord.GetPointer(), nullptr);
  VelIComSidlOutputStream* q = nullptr;
  EXPECT_EQ(recorder->GetQueryStream(&q), E_UNEXPECTED);
  EXPECT_EQ(q, nullptr);
  EXPECT_GE(capture.Count(), 1u);

  // Query the live tube directly, then read the answer through the recorder.
  VelIComSidlOutputStream* direct = nullptr;
  // The loopback tube echoes what was written to it, whoever wrote it, so the recorder can deliver
  // an answer to a query it never saw.
  ASSERT_EQ(live->GetQueryStream(&direct), S_OK);
  EXPECT_EQ(WriteItems(direct, {VelComSidlItem::Int(3)}), S_OK);
  direct->Release();
  VelIComSidlInputStream* a = nullptr;
  ASSERT_EQ(recorder->GetAnswerStream(&a), S_OK);
  EXPECT_EQ(ReadItems(a, {VelComSidlItem::Int(3)}), Lines{"int 3"});
  a->Release();
  EXPECT_EQ(Replay(answerRecord.GetPointer()), Framed({"int 3"}));
}

TEST_F(TubeRecorder, ParametersAreChecked) {
  VelReportCapture capture;
  // Null parameters stop construction with an exception, whereas parameters without a processor
  // class, tried below, still give a working recorder.
  EXPECT_THROW(new VelOmyTubeRecorder(live.GetPointer(), nullptr, nullptr, nullptr, 0),
               VelFatalReport);
  ASSERT_EQ(capture.fatals.size(), 1u);
  EXPECT_EQ(capture.fatals[0].message, "AssertionFailed:iParameters");

  Parameters noClass;
  noClass.Set("SidlTubeKind", "loopback");
  auto recorder = Adopt(static_cast<VelIComSidlStreamTube*>(new VelOmyTubeRecorder(
      live.GetPointer(), noClass.Get(), answerRecord.GetPointer(), queryRecord.GetPointer(), 0)));
  // The fatal report above is kept in `fatals` and is not part of this count, so the 1 stands for
  // the missing class alone.
  EXPECT_EQ(capture.Count(), 1u);  // reported, built all the same
  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(recorder->GetQueryStream(&q), S_OK);
  q->Release();
  EXPECT_EQ(recorder->SetConnectionParameters(noClass.Get()), S_OK);  // the live tube's answer
}

TEST_F(TubeRecorder, CopiesShareWhatTheyRecordWith) {
  VelOmyTubeRecorder* original =
      new VelOmyTubeRecorder(live.GetPointer(), parameters.Get(), answerRecord.GetPointer(),
                             queryRecord.GetPointer(), 0);
  VelOmyTubeRecorder* copy = new VelOmyTubeRecorder(*original);
  // Releasing the copy at once tests the reference counts: if it had not taken references of its
  // own, the original would now be using freed objects.
  copy->Release();
  // Starts with no records and with crunching on, so the assignment has to replace all of these.
  // Its release then tests the counts in the same way as the copy's.
  VelOmyTubeRecorder* assigned = new VelOmyTubeRecorder(live.GetPointer(), parameters.Get(),
                                                        nullptr, nullptr, 1);
  *assigned = *original;
  assigned->Release();

  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(original->GetQueryStream(&q), S_OK);
  EXPECT_EQ(WriteItems(q, {VelComSidlItem::Int(8)}), S_OK);
  q->Release();
  original->Release();
  EXPECT_EQ(Replay(queryRecord.GetPointer()), Framed({"int 8"}));
}

}  // namespace
