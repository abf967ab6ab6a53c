// The scrambling components as a program that links only the library sees
// them: created by class name, answering the tube and envelope interfaces;
// and the compatibility services' answers to missing pieces.
#include <gtest/gtest.h>

#include "ScramblingRoad.h"
#include "VelDictionary.h"
#include "VelIPLMStreamTubeEnveloppe.h"
#include "VelOmyTubeFromStreams.h"
#include "VelReportCapture.h"

namespace {

// The source path the reports of the compatibility services carry, with single backslashes once
// compiled and no file extension.
const char kServicesFile[] = "Tessaline\\Brannock.m\\src\\PLMMaintenanceCompatibilityServices";

// A tube over a stream that keeps what is written to it.
struct KeptTube {
  // `kept` starts with one reference, which belongs to this struct and is given back in the
  // destructor, so a test may read its items for as long as the struct lives. The second stream is
  // null: the tube has a query side and no answer side.
  KeptTube() : kept(new VelTestOutput()) {
    tube.Attach(new VelOmyTubeFromStreams(VelBaseUnknown_var(kept), VelBaseUnknown_var()));
  }
  ~KeptTube() { kept->Release(); }
  VelTestOutput* kept;
  VelIComSidlStreamTube_var tube;
};

TEST(ScramblingComponents, AreCreatedByNameWithBothInterfaces) {
  for (const char* name : {"VelPLMScramblingTube", "VelPLMUnscramblingTube"}) {
    void* made = nullptr;
    ASSERT_EQ(VelInstantiateComponent(name, VelIComSidlStreamTube::ClassId(), &made), S_OK) << name;
    VelIComSidlStreamTube_var tube;
    // The `void*` goes back through `VelBaseUnknown*` before the downcast, because a direct cast
    // to the tube type would skip any pointer adjustment between the two. Attach takes over the
    // reference the creation gave, so `made` needs no Release of its own.
    tube.Attach(static_cast<VelIComSidlStreamTube*>(static_cast<VelBaseUnknown*>(made)));
    ASSERT_TRUE(tube);
    EXPECT_STREQ(tube->IsA(), name);
    VelIPLMStreamTubeEnveloppe_var envelope(tube.GetPointer());
    ASSERT_TRUE(envelope) << name;
    EXPECT_STREQ(envelope->IsA(), name);
    // Back from the envelope to the same tube.
    VelIComSidlStreamTube_var again(envelope.GetPointer());
    EXPECT_EQ(again.GetPointer(), tube.GetPointer());

    // Without a wrapped tube nothing can be handed out; a null tube is refused.
    VelIComSidlOutputStream* query = nullptr;
    EXPECT_EQ(tube->GetQueryStream(&query), E_FAIL);
    EXPECT_EQ(query, nullptr);
    EXPECT_EQ(envelope->SetWrappedTube(VelIComSidlStreamTube_var()), E_INVALIDARG);
    // Each creation makes a new object.
    void* second = nullptr;
    ASSERT_EQ(VelInstantiateComponent(name, VelIComSidlStreamTube::ClassId(), &second), S_OK);
    // The first object is still held by `tube`, so its address cannot have been reused and
    // different pointers do mean different objects.
    EXPECT_NE(second, made);
    static_cast<VelBaseUnknown*>(second)->Release();
  }
  void* none = nullptr;
  EXPECT_EQ(VelInstantiateComponent("VelPLMNoSuchTube", VelIComSidlStreamTube::ClassId(), &none),
            E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST(ScramblingComponents, ForwardConnectionParametersToTheWrappedTube) {
  KeptTube inner;
  VelIComSidlStreamTube_var tube = PLMMaintenanceCompatibilityServices::CreateScramblingTube(inner.tube);
  ASSERT_TRUE(tube);
  VelHashDico parameters;
  // This code can be told apart from S_OK, so it shows that the call went through the scrambling
  // tube and that the inner answer came back unchanged.
  EXPECT_EQ(tube->SetConnectionParameters(&parameters), E_NOTIMPL);  // the tube from streams' answer
}

TEST(CompatibilityServices, RefusedTubeGivesNothing) {
  VelReportCapture reports;
  EXPECT_FALSE(PLMMaintenanceCompatibilityServices::CreateScramblingTube(VelIComSidlStreamTube_var()));
  EXPECT_FALSE(PLMMaintenanceCompatibilityServices::CreateUnscramblingTube(VelIComSidlStreamTube_var()));
  // One report for each of the two refused calls.
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_TRUE(reports.HasFile(kServicesFile));
}

TEST(CompatibilityServices, UnscrambledOutputOfNothingIsNull) {
  VelReportCapture reports;
  // The unscrambling tube takes the tube from streams, but it has no query stream.
  EXPECT_FALSE(PLMMaintenanceCompatibilityServices::CreateUnscrambledOutput(VelIComSidlOutputStream_var()));
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_TRUE(reports.HasFile(kServicesFile));
}

// A round trip in two halves: the scrambling tube writes the query to `wire.kept`, then those
// stored items are written to the unscrambling output, which passes them on to `clear`. The
// setting has to name the keyring before either half runs.
TEST(CompatibilityServices, UnscrambledOutputGivesTheClearQuery) {
  VelTestFolder folder;
  TestKeyring keyring(folder, {3});
  ScopedSetting setting(kKeyringSetting, keyring.Path().c_str());
  // Eight items in all: the integers 1 and 3, the strings "user=alice", "scrKey=3" and
  // "scrVersion=1", then the three of the body.
  const Message query = KeyedQuery(3, {Item::Binary("alpha"), Item::String("mid"), Item::Binary("beta")});

  KeptTube wire;
  VelIComSidlStreamTube_var client = PLMMaintenanceCompatibilityServices::CreateScramblingTube(wire.tube);
  VelIComSidlOutputStream* q = nullptr;
  ASSERT_EQ(client->GetQueryStream(&q), S_OK);
  ASSERT_EQ(VelComSidlWriteMessage(q, query), S_OK);
  q->Release();
  // Without this check, two tubes that merely passed everything through would also satisfy the
  // comparison at the end.
  EXPECT_NE(wire.kept->items, query);

  VelTestOutput* clear = new VelTestOutput();
  VelIComSidlOutputStream_var unscrambled =
      PLMMaintenanceCompatibilityServices::CreateUnscrambledOutput(VelIComSidlOutputStream_var(clear));
  ASSERT_TRUE(unscrambled);
  EXPECT_EQ(VelComSidlWriteMessage(unscrambled.GetPointer(), wire.kept->items), S_OK);
  EXPECT_EQ(clear->items, query);
  EXPECT_EQ(clear->Count("end"), 1);
  clear->Release();
}

// One real record serves on either side, since what counts here is only which of the two pointers
// is null.
TEST(CompatibilityServices, UnscrambledInputNeedsBothRecords) {
  VelTestFolder folder;
  TestRecording recording(folder.File("r.vst"));
  VelOmyStreamHandler* record = recording.storage->GetMessageStream(
      PLMMaintenanceMessageStreamId("P", 1, PLMMaintenanceInputMessage));
  ASSERT_NE(record, nullptr);
  struct {
    VelOmyStreamHandler* query;
    VelOmyStreamHandler* answer;
  } cases[] = {{nullptr, record}, {record, nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    // A new capture for each case, so that the count of one report starts again from zero.
    VelReportCapture reports;
    VelIComSidlInputStream* answer = nullptr;
    EXPECT_EQ(PLMMaintenanceCompatibilityServices::CreateUnscrambledInput(&answer, c.query, c.answer),
              E_UNEXPECTED);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.HasFile(kServicesFile));
  }
  record->Release();
}

TEST(CompatibilityServices, MissingStreamIsNamedAndNothingIsWritten) {
  VelTestFolder folder;
  TestRecording recording(folder.File("r.vst"));
  VelReportCapture reports;
  VelTestOutput* out = new VelTestOutput();
  EXPECT_EQ(PLMMaintenanceCompatibilityServices::ExtractUnscrambledPLMMaintenanceStream(
                out, *recording.storage, PLMMaintenanceMessageStreamId("P", 4, PLMMaintenanceInputMessage)),
            E_FAIL);
  // The name is built from the identifier: index 4 padded to four digits, the class "P", and
  // "Input" for the message type.
  EXPECT_TRUE(reports.HasMessage("Can't find stream 0004_P_Input"));
  EXPECT_EQ(out->Count("begin"), 0);
  EXPECT_TRUE(out->items.empty());
  out->Release();
  // Looking for a stream must not create it. GetMessageStream does hand out a stream for an index
  // nobody has written, as the previous test relies on, so a lookup by that call alone could leave
  // an empty record behind.
  EXPECT_FALSE(recording.storage->HasMessageStream(
      PLMMaintenanceMessageStreamId("P", 4, PLMMaintenanceInputMessage)));
}

}  // namespace
