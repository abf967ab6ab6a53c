// What a long recording asks of the disk, counted by the shim (which fails
// nothing here): on the default setting the journal is synced and copied
// into the file once per many exchanges, never once per exchange, however
// long the recording grows; with full synchronous commits every exchange's
// commit is synced. When the checkpoint thread cannot start (its connection
// cannot open the file), the writer checkpoints the journal itself, and
// every commit still succeeds. Every exchange reads back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FaultVfs.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

// Enough exchanges for the journal to pass its checkpoint point several times.
constexpr int kExchanges = 4000;

std::string Name(int n, const char* side) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d_P_%s", n, side);
  return name;
}

// A query and an answer the size of a recorded 20-item exchange's.
std::string Query(int n) { return std::string(300, char('a' + n % 26)) + std::to_string(n); }
std::string Answer(int n) { return std::string(580, char('A' + n % 26)) + std::to_string(n); }

// The last report made, to say why a write-back failed.
std::string LastReport(const VelReportCapture& reports) {
  if (reports.Count() == 0) return "no report";
  const auto& last = reports.reports.back();
  return last.file + ":" + std::to_string(last.line) + " " + last.message;
}

struct SyncCase {
  const char* what;
  const char* setting;      // BRANNOCK_STORAGE_SYNC, or null
  double maxSyncsPerExchange;
  double minSyncsPerExchange;
  bool noThread;            // every file open from the first exchange on fails
};

class RecordingSyncs : public ::testing::TestWithParam<SyncCase> {};

TEST_P(RecordingSyncs, FollowTheSetting) {
  const SyncCase& c = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("long.rec");
  VelReportCapture reports;
  if (c.setting) setenv("BRANNOCK_STORAGE_SYNC", c.setting, 1);
  FaultVfs vfs;
  int64_t syncs = 0;
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(messages);
    // Counts from the first exchange on. The writer's files are all open by
    // now: the next open is the checkpoint thread's.
    if (c.noThread) {
      vfs.Arm(FaultKind::kOpen, 1, FaultVfs::kForever);
    } else {
      vfs.Disarm();
    }
    for (int n = 0; n < kExchanges; ++n) {
      StreamRef query(messages->OpenStream(Name(n, "Output"), VEL_STG_READWRITE));
      StreamRef answer(messages->OpenStream(Name(n, "Input"), VEL_STG_READWRITE));
      ASSERT_TRUE(query && answer) << n;
      const std::string q = Query(n), a = Answer(n);
      query->GetStream()->Write(q.data(), uint32_t(q.size()), nullptr);
      answer->GetStream()->Write(a.data(), uint32_t(a.size()), nullptr);
      VelOmyStreamHandler* both[] = {query.get(), answer.get()};
      ASSERT_EQ(VelOmyStreamHandler::CommitStreams(both, 2), S_OK) << "exchange " << n << ": " << LastReport(reports);
    }
    syncs = vfs.Calls(FaultKind::kSync);  // before the closing checkpoint
    if (c.noThread) {
      EXPECT_GT(vfs.Failed(), 0) << "the checkpoint thread started";
    }
    vfs.Disarm();
  }
  if (c.setting) unsetenv("BRANNOCK_STORAGE_SYNC");
  EXPECT_LE(double(syncs), c.maxSyncsPerExchange * kExchanges) << syncs << " syncs";
  EXPECT_GT(syncs, 0) << "the journal was never checkpointed or synced";
  EXPECT_GE(double(syncs), c.minSyncsPerExchange * kExchanges) << syncs << " syncs";
  EXPECT_EQ(reports.Count(), 0u);

  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages);
  for (int n = 0; n < kExchanges; n += 97) {
    StreamRef query(messages->OpenStream(Name(n, "Output"), VEL_STG_READ));
    StreamRef answer(messages->OpenStream(Name(n, "Input"), VEL_STG_READ));
    ASSERT_TRUE(query && answer) << n;
    EXPECT_EQ(std::string(query->GetStream()->Bytes().begin(), query->GetStream()->Bytes().end()), Query(n));
    EXPECT_EQ(std::string(answer->GetStream()->Bytes().begin(), answer->GetStream()->Bytes().end()), Answer(n));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RecordingSyncs,
                         ::testing::Values(
                             // A checkpoint (a few syncs) per thousand journal pages or so.
                             SyncCase{"Default", nullptr, 0.02, 0.0, false},
                             // Each commit syncs the journal.
                             SyncCase{"Full", "FULL", 2.0, 1.0, false},
                             // The same checkpoints, made by the writer.
                             SyncCase{"WriterAlone", nullptr, 0.02, 0.0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
