// A write-back that meets the journal's write lock held by another
// connection of the process waits for it, and is stored: the storage's own
// checkpoint thread holds that lock for a moment whenever its first read of
// the journal's index meets a commit under way, and may lose its core right
// then on a loaded machine. Here a second connection holds the lock until
// the writer has begun to wait for it, then lets it go; the wait is SQLite's
// own (through the shim, which waits as asked for a lock another connection
// holds), and the test itself never sleeps.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>

#include "FaultVfs.h"
#include "StoredStreams.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

std::string LastReport(const VelReportCapture& reports) {
  if (reports.Count() == 0) return "no report";
  const auto& last = reports.reports.back();
  return last.file + ":" + std::to_string(last.line) + " " + last.message;
}

// Two new streams (an exchange's records) in one write-back: the lookups'
// read transaction cannot become a write, and the write begins afresh.
HRESULT WriteNewExchange(VelOmyStorageHandler* messages) {
  StreamRef query(messages->OpenStream("0001_P_Output", VEL_STG_READWRITE));
  StreamRef answer(messages->OpenStream("0001_P_Input", VEL_STG_READWRITE));
  if (!query || !answer) return E_FAIL;
  query->GetStream()->Write("query", 5, nullptr);
  answer->GetStream()->Write("answer", 6, nullptr);
  VelOmyStreamHandler* both[] = {query.get(), answer.get()};
  return VelOmyStreamHandler::CommitStreams(both, 2);
}

// A stream already in the file written again: one statement of its own.
HRESULT RewriteStream(VelOmyStorageHandler* messages) {
  StreamRef stream(messages->OpenStream("0000_P_Output", VEL_STG_READWRITE));
  if (!stream) return E_FAIL;
  stream->GetStream()->Write("rewritten", 9, nullptr);
  return stream->GetStream()->Commit();
}

struct LockedWriteBack {
  const char* what;
  HRESULT (*write)(VelOmyStorageHandler* messages);
  const char* stream;    // a stream it wrote
  const char* expected;  // its bytes afterwards
};

class WriteBackMeetingAHeldLock : public ::testing::TestWithParam<LockedWriteBack> {};

TEST_P(WriteBackMeetingAHeldLock, WaitsForItAndIsStored) {
  const LockedWriteBack& c = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("held.rec");
  VelReportCapture reports;
  FaultVfs vfs;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  ASSERT_TRUE(messages);
  ASSERT_TRUE(Write(messages.get(), "0000_P_Output", "first"));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  vfs.Disarm();  // the waits counted from here
  bool waited = false;
  std::thread holder([&] {
    waited = vfs.AwaitLockWait();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  const HRESULT hr = c.write(messages.get());
  vfs.StopAwaiting();  // lets the holder go if the writer never waited
  holder.join();
  sqlite3_close(other);

  EXPECT_EQ(hr, S_OK) << LastReport(reports);
  EXPECT_TRUE(waited) << "the write-back never waited for the lock";
  EXPECT_EQ(reports.Count(), 0u) << LastReport(reports);
  EXPECT_EQ(Read(messages.get(), c.stream), c.expected);
  if (std::string(c.stream) != "0000_P_Output") {
    EXPECT_EQ(Read(messages.get(), "0000_P_Output"), "first");
  }
}

INSTANTIATE_TEST_SUITE_P(Held, WriteBackMeetingAHeldLock,
                         ::testing::Values(LockedWriteBack{"NewExchange", &WriteNewExchange, "0001_P_Input", "answer"},
                                           LockedWriteBack{"StreamRewritten", &RewriteStream, "0000_P_Output",
                                                           "rewritten"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
