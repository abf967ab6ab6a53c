// A disk that fills while a recording is written: the writer is told that
// the disk is full (not that the file is damaged, nor a bare "disk I/O
// error"), every stream committed before stays, and the file left behind
// opens: at once, with the disk still full (read through the journal the
// writer left), and once there is room again (the journal recovered into
// the file).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "FaultVfs.h"
#include "VelReportSource.h"
#include "StoredStreams.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;

std::string Committed(int i) { return std::string(20000 + 1000 * size_t(i), char('a' + i)); }

// Every report says the disk is full, and none calls the file damaged.
void ExpectDiskFull(const VelReportCapture& reports, const std::string& where) {
  EXPECT_GE(reports.Count(), 1u) << where;
  for (const auto& r : reports.reports) {
    EXPECT_NE(r.message.find("the disk is full"), std::string::npos) << where << ": " << r.message;
    EXPECT_EQ(r.message.find("damaged"), std::string::npos) << where << ": " << r.message;
    EXPECT_EQ(r.message.find("I/O error"), std::string::npos) << where << ": " << r.message;
    // Named by the source and line that saw it, not by a helper's source
    // with its caller's line.
    const std::string seen = VelReportSourceLine(r.file, r.line);
    EXPECT_TRUE(seen.find("VEL_STORAGE_HERE") != std::string::npos || seen.find("Report") != std::string::npos)
        << where << ": " << r.file << ":" << r.line << " is \"" << seen << "\"";
  }
}

// Opens the file for reading: every committed stream reads back.
void ExpectOpens(const std::string& path, int committed, const std::string& where) {
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr) << where << ": " << (reports.Count() ? reports.reports[0].message : "");
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages) << where;
  for (int i = 1; i <= committed; ++i) EXPECT_EQ(Read(messages.get(), "s" + std::to_string(i)), Committed(i)) << where;
  EXPECT_EQ(reports.Count(), 0u) << where << ": " << (reports.Count() ? reports.reports[0].message : "");
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string verdict = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return verdict;
}

enum class Moment { kWriteBack, kClose, kOpen };

struct Filling {
  const char* what;
  Moment moment;  // when the disk fills
};

class FullDisk : public testing::TestWithParam<Filling> {};

TEST_P(FullDisk, IsToldAsSuchAndLeavesAFileThatOpens) {
  const Filling& filling = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("full.rec");
  FaultVfs vfs;
  constexpr int kCommitted = 3;
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(messages);
    for (int i = 1; i <= kCommitted; ++i) ASSERT_TRUE(Write(messages.get(), "s" + std::to_string(i), Committed(i)));
    ASSERT_EQ(reports.Count(), 0u);
    if (filling.moment == Moment::kOpen) {
      messages.reset();
      root.reset();
      ASSERT_EQ(reports.Count(), 0u);
    }
    vfs.Arm(FaultKind::kWrite, 1, FaultVfs::kForever);  // no room from now on
    if (filling.moment == Moment::kOpen) {
      HandlerRef again(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      EXPECT_EQ(again->GetStorage(), nullptr);
      ExpectDiskFull(reports, "the open for writing");
    }
    if (filling.moment == Moment::kWriteBack) {
      EXPECT_FALSE(Write(messages.get(), "s9", std::string(300000, 'z')));
      ExpectDiskFull(reports, "the write-back");
    }
    messages.reset();
    root.reset();  // closing: its state row and checkpoint cannot be written either
    EXPECT_GT(vfs.Failed(), 0) << "the disk never filled";
    for (const auto& r : reports.reports) EXPECT_EQ(r.message.find("damaged"), std::string::npos) << r.message;
  }
  // Still no room: the file opens, read through the journal left beside it.
  ExpectOpens(path, kCommitted, "with the disk full");
  vfs.Disarm();
  // Room again: the journal goes into the file, which opens and takes more.
  ExpectOpens(path, kCommitted, "with room again");
  EXPECT_NE(access((path + "-wal").c_str(), F_OK), 0) << "the journal was not recovered";
  EXPECT_EQ(IntegrityCheck(path), "ok");
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(messages);
    EXPECT_TRUE(Write(messages.get(), "s4", Committed(4)));
    EXPECT_EQ(reports.Count(), 0u);
  }
  ExpectOpens(path, kCommitted + 1, "after more was written");
}

const Filling kFillings[] = {
    {"while a stream is written back", Moment::kWriteBack},
    {"as the file closes", Moment::kClose},
    {"as the file is opened for writing", Moment::kOpen},
};

INSTANTIATE_TEST_SUITE_P(Moments, FullDisk, testing::ValuesIn(kFillings),
                         [](const testing::TestParamInfo<Filling>& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
