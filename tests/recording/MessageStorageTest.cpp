// The message storage handle and the iterator over a real storage file.
#include <gtest/gtest.h>

#include <regex>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

// Runs the storage handle and the iterator against a real file made in a test folder. The fixture
// opens the root and its "Messages" storage; the tests wrap that handler in a message storage,
// work through it and compare the outcome with what the underlying storage holds. Handlers are
// reference counted by hand, so whatever a test opens it also releases, sometimes early, to show
// that the handle keeps a reference of its own. Calls made without a storage are judged by their
// results and by the reports they leave.
const char kStorageFile[] = "Tessaline\\Brannock.m\\src\\PLMMaintenanceMessageStorage";

// A storage file with its "Messages" storage open.
class MessageStorageFile : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    root = new VelOmyStorageHandler(folder.File("record.vst"), VEL_STG_RECORD_DATA, 1);
    ASSERT_NE(root->GetStorage(), nullptr);
    messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
    ASSERT_NE(messages, nullptr);
  }
  // The pointers may still be null when SetUp stopped halfway. The inner storage is released
  // before the root it was opened from.
  void TearDown() override {
    if (messages) messages->Release();
    if (root) root->Release();
  }
  // Opens (making it) the stream `name` and writes `bytes` into it.
  void MakeStream(VelOmyStorageHandler* storage, const char* name, const std::string& bytes = "x") {
    // The ASSERT below leaves only this helper; the calling test goes on.
    VelOmyStreamHandler* s = storage->OpenStream(name, VEL_STG_READWRITE);
    ASSERT_NE(s, nullptr);
    s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
    s->Release();
  }

  // Outlives the handlers, which TearDown releases before the members of the fixture are
  // destroyed.
  VelTestFolder folder;
  VelOmyStorageHandler* root = nullptr;
  VelOmyStorageHandler* messages = nullptr;
};

// Mixes good names with entries the iterator must pass over. The three that remain come in the
// order they were made, with "0001_P_Output" ahead of "0001_P_Input", so the result is not sorted
// by name.
TEST_F(MessageStorageFile, IteratorYieldsMessageStreamsInStorageOrder) {
  PLMMaintenanceMessageStorage storage(messages);
  MakeStream(messages, "0001_P_Output");
  {
    // Opening the log stream creates it among the message streams, as one more entry to pass over.
    VelOmyStreamHandler* log = storage.GetLogInfoStream();
    ASSERT_NE(log, nullptr);
    log->Release();
  }
  // The name is a valid message stream name, but it belongs to a storage and not to a stream, so
  // it must not be listed.
  VelOmyStorageHandler* sub = messages->OpenStorage("0002_P_Output", VEL_STG_READWRITE, 1);
  ASSERT_NE(sub, nullptr);
  sub->Release();
  MakeStream(messages, "0001_P_Input");
  MakeStream(messages, "notes.txt");
  // A processor class holding "_" names a stream that does not read back.
  MakeStream(messages, "0003_Q_R_Input");
  MakeStream(messages, "LogoutProcessor_Output");
  // Names that parse but are not the name of what they parse to: the
  // identifier would open another stream.
  for (const char* name : {"7_P_Input", "-5_P_Input", "0001_P__Output", "0004_LogoutProcessor_Output",
                           "99999999999_P_Output"})
    MakeStream(messages, name);

  PLMMaintenanceMessageIterator iterator(storage);
  std::vector<std::string> names;
  PLMMaintenanceMessageStreamId id;
  // The loop compares with S_OK because S_FALSE is a success code too: a SUCCEEDED() test would
  // never end, as the iterator keeps answering S_FALSE.
  HRESULT hr;
  while ((hr = iterator.GetNextMessageStreamId(id)) == S_OK) names.push_back(id.ConvertToString().GetUTF8());
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(names, (std::vector<std::string>{"0001_P_Output", "0001_P_Input", "LogoutProcessor_Output"}));
  EXPECT_EQ(iterator.GetNextMessageStreamId(id), S_FALSE);  // stays at the end
  for (const std::string& name : names) EXPECT_TRUE(messages->HasStream(name)) << name;

  // A new iterator starts over.
  PLMMaintenanceMessageIterator again(storage);
  ASSERT_EQ(again.GetNextMessageStreamId(id), S_OK);
  EXPECT_EQ(id.GetMessageProcessorClass(), "P");
  EXPECT_EQ(id.GetMessageIndex(), 1);
  EXPECT_EQ(id.GetMessageType(), PLMMaintenanceOutputMessage);
}

// Having nothing to list is a normal end, S_FALSE without an identifier; having no storage at all
// is an error, E_UNEXPECTED.
TEST_F(MessageStorageFile, EmptyStorageAndNoStorage) {
  PLMMaintenanceMessageStorage storage(messages);
  PLMMaintenanceMessageIterator iterator(storage);
  PLMMaintenanceMessageStreamId id;
  EXPECT_EQ(iterator.GetNextMessageStreamId(id), S_FALSE);

  VelReportCapture capture;
  PLMMaintenanceMessageStorage none;
  PLMMaintenanceMessageIterator without(none);
  EXPECT_EQ(without.GetNextMessageStreamId(id), E_UNEXPECTED);
  EXPECT_EQ(none.GetMessageStream(id), nullptr);
  EXPECT_EQ(none.HasMessageStream(id), 0);
  EXPECT_EQ(none.GetLogInfoStream(), nullptr);
  // The four calls on the missing storage leave four reports in total.
  EXPECT_EQ(capture.Count(), 4u);
  EXPECT_TRUE(capture.HasFile(kStorageFile));
  EXPECT_TRUE(capture.HasFile("Tessaline\\Brannock.m\\src\\PLMMaintenanceMessageIterator"));
}

// HasMessageStream only looks, while GetMessageStream makes the stream when it is missing. Asking
// in the other order would hide that the stream was not there.
TEST_F(MessageStorageFile, OpensMessageStreamsByIdentifier) {
  PLMMaintenanceMessageStorage storage(messages);
  PLMMaintenanceMessageStreamId id("P", 3, PLMMaintenanceInputMessage);
  EXPECT_EQ(storage.HasMessageStream(id), 0);
  VelOmyStreamHandler* s = storage.GetMessageStream(id);
  ASSERT_NE(s, nullptr);
  s->GetStream()->Write("abc", 3, nullptr);
  s->Release();
  EXPECT_EQ(storage.HasMessageStream(id), 1);
  EXPECT_EQ(messages->HasStream("0003_P_Input"), 1);
  // Opened again, the stream reads what was written.
  s = storage.GetMessageStream(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetStream()->Size(), 3u);
  s->Release();
}

TEST_F(MessageStorageFile, LogInfoStreamName) {
  PLMMaintenanceMessageStorage storage(messages);
  const std::string name = storage.GetLogInfoStreamName().GetUTF8();
  // A name such as "2024-03-05__14h07__09sec_audit.log" fits.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d__\d\dh\d\d__\d\dsec_audit\.log)")))
      << name;
  PLMMaintenanceMessageStreamId id;
  // Failure codes of an HRESULT are negative, so this accepts any of them.
  EXPECT_LT(id.BuildFromString(name), 0);  // never a message stream name
}

// A handle takes a storage only while it holds none: null gives E_FAIL, and a second storage gives
// S_FALSE and leaves the first in place until ReleaseStorage.
TEST_F(MessageStorageFile, HoldingAndReleasing) {
  VelOmyStorageHandler* other = root->OpenStorage("Other", VEL_STG_READWRITE, 1);
  ASSERT_NE(other, nullptr);

  PLMMaintenanceMessageStorage storage;
  EXPECT_EQ(storage.HasMessageStorage(), 0);
  EXPECT_EQ(storage.SetMessageStorage(nullptr), E_FAIL);
  EXPECT_EQ(storage.SetMessageStorage(messages), S_OK);
  EXPECT_EQ(storage.SetMessageStorage(other), S_FALSE);
  EXPECT_EQ(storage.GetStorageHandler(), messages);
  storage.ReleaseStorage();
  EXPECT_EQ(storage.HasMessageStorage(), 0);
  EXPECT_EQ(storage.SetMessageStorage(other), S_OK);
  EXPECT_EQ(storage.GetStorageHandler(), other);
  other->Release();  // `storage` keeps its own reference
  // Opening a stream after the test has given up its own reference shows that the storage is still
  // alive.
  VelOmyStreamHandler* s = storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", 1, PLMMaintenanceOutputMessage));
  ASSERT_NE(s, nullptr);
  s->Release();
}

TEST_F(MessageStorageFile, CopiesShareAndAssignmentAdoptsOnlyWhenEmpty) {
  // Made on the heap so that it can be destroyed while the copy is still in use.
  PLMMaintenanceMessageStorage* first = new PLMMaintenanceMessageStorage(messages);
  PLMMaintenanceMessageStorage copy(*first);
  EXPECT_EQ(copy.GetStorageHandler(), messages);
  EXPECT_EQ(copy.GetLogInfoStreamName(), first->GetLogInfoStreamName());
  delete first;
  // The copy still reaches the storage.
  VelOmyStreamHandler* s = copy.GetMessageStream(PLMMaintenanceMessageStreamId("P", 2, PLMMaintenanceOutputMessage));
  ASSERT_NE(s, nullptr);
  s->Release();

  PLMMaintenanceMessageStorage empty;
  empty = copy;
  EXPECT_EQ(empty.GetStorageHandler(), messages);

  VelOmyStorageHandler* other = root->OpenStorage("Other", VEL_STG_READWRITE, 1);
  PLMMaintenanceMessageStorage holding(other);
  other->Release();
  holding = copy;
  EXPECT_EQ(holding.GetStorageHandler(), other);  // keeps its own storage
  // The log name must match the source although the storage was not taken over, so assignment
  // treats the two differently.
  EXPECT_EQ(holding.GetLogInfoStreamName(), copy.GetLogInfoStreamName());
  // Assigning a handle to itself must not lose the storage it holds.
  holding = holding;
  EXPECT_EQ(holding.GetStorageHandler(), other);
}

}  // namespace
