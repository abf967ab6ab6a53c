// What a commit leaves in the journal, seen from another connection the
// moment the commit returns: every stream committed reads back whole at
// once, a small commit reaches the disk in one write, and a commit whose
// write fails (its first or its last: the one that ends it) is reported,
// leaves nothing of itself visible, and leaves the writer able to go on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "FaultVfs.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

bool Write(VelOmyStorageHandler* storage, const std::string& name, const std::string& bytes) {
  StreamRef s(storage->OpenStream(name, 2));
  return s && SUCCEEDED(s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)) &&
         SUCCEEDED(s->GetStream()->Commit());
}

std::string Bytes(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(name[0] + i * 7 + i / 251);
  return bytes;
}

// Another connection to the file, of this process but not of the storage:
// it reads what was committed, each query in a transaction of its own.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~OtherConnection() { sqlite3_close(_db); }
  // The bytes of the element `name`, or "<none>" when there is none.
  std::string Read(const std::string& name) {
    std::string bytes = "<none>";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT data FROM element WHERE name = ?1", -1, &s, nullptr) != SQLITE_OK)
      return std::string("<") + sqlite3_errmsg(_db) + ">";
    sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW)
      bytes.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    return bytes;
  }

 private:
  sqlite3* _db = nullptr;
};

struct Commit {
  const char* what;
  size_t bytes;
};

// A stream of a few pages, and one whose frames are more than one write
// can carry.
const Commit kCommits[] = {
    {"small", 3000},
    {"large", 400000},
};

// A file open for recording, over the fault VFS.
class JournalFile : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("commits.rec");
    root = HandlerRef(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    messages = HandlerRef(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(messages);
  }

  FaultVfs vfs;  // under every file the storage opens from here on
  VelTestFolder folder;
  std::string path;
  HandlerRef root;
  HandlerRef messages;
};

class JournalCommit : public JournalFile, public testing::WithParamInterface<Commit> {};

TEST_P(JournalCommit, IsSeenWholeByAnotherConnectionAtOnce) {
  const size_t size = GetParam().bytes;
  OtherConnection other(path);
  VelReportCapture reports;
  for (const std::string name : {"first", "second", "third"}) {
    vfs.Disarm();
    ASSERT_TRUE(Write(messages.get(), name, Bytes(name, size))) << name;
    const int64_t writes = vfs.Calls(FaultKind::kWrite);
    EXPECT_EQ(other.Read(name), Bytes(name, size)) << name;
    // Its frames go down together: one write for a commit that fits.
    if (size < 16384) {
      EXPECT_EQ(writes, 1) << name;
    }
  }
  EXPECT_EQ(other.Read("first"), Bytes("first", size));
  EXPECT_EQ(reports.Count(), 0u);
}

struct FailedWrite {
  const char* what;
  bool last;  // the write that ends the commit, else its first
};

const FailedWrite kFailedWrites[] = {
    {"first", false},
    {"last", true},
};

class JournalCommitFails : public JournalFile,
                           public testing::WithParamInterface<std::tuple<Commit, FailedWrite>> {
 protected:
  const Commit& TheCommit() const { return std::get<0>(GetParam()); }
  const FailedWrite& TheFailure() const { return std::get<1>(GetParam()); }
};

TEST_P(JournalCommitFails, IsReportedAndLeavesNothingOfItself) {
  const size_t size = TheCommit().bytes;
  OtherConnection other(path);
  VelReportCapture reports;
  // The writes of a commit like the one that fails.
  vfs.Disarm();
  ASSERT_TRUE(Write(messages.get(), "before", Bytes("before", size)));
  const int64_t writes = vfs.Calls(FaultKind::kWrite);
  ASSERT_GE(writes, 1);
  ASSERT_EQ(reports.Count(), 0u);

  vfs.Arm(FaultKind::kWrite, TheFailure().last ? writes : 1, 1);
  {
    StreamRef failed(messages->OpenStream("failed", 2));
    ASSERT_TRUE(failed);
    const std::string bytes = Bytes("failed", size);
    ASSERT_TRUE(SUCCEEDED(failed->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)));
    EXPECT_TRUE(FAILED(failed->GetStream()->Commit()));
    ASSERT_EQ(vfs.Failed(), 1) << "the commit's write never failed";
    ASSERT_GE(reports.Count(), 1u) << "a failed commit without a report";
    EXPECT_NE(reports.reports[0].message.find("the disk is full"), std::string::npos) << reports.reports[0].message;
    const std::string seen = other.Read("failed");
    EXPECT_TRUE(seen == "<none>" || seen.empty()) << "a failed commit is visible: " << seen.size() << " bytes";
    EXPECT_EQ(other.Read("before"), Bytes("before", size));
  }
  // Its handler's release writes the stream back again, with room now: it
  // is then seen whole, never in part.
  const std::string released = other.Read("failed");
  EXPECT_TRUE(released == "<none>" || released.empty() || released == Bytes("failed", size))
      << released.size() << " bytes";

  // The writer goes on, and what it commits next is seen at once.
  vfs.Disarm();
  EXPECT_TRUE(Write(messages.get(), "after", Bytes("after", size)));
  EXPECT_EQ(other.Read("after"), Bytes("after", size));
  EXPECT_EQ(other.Read("before"), Bytes("before", size));
}

std::string CommitName(const testing::TestParamInfo<Commit>& info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(Sizes, JournalCommit, testing::ValuesIn(kCommits), CommitName);

INSTANTIATE_TEST_SUITE_P(Sizes, JournalCommitFails,
                         testing::Combine(testing::ValuesIn(kCommits), testing::ValuesIn(kFailedWrites)),
                         [](const testing::TestParamInfo<std::tuple<Commit, FailedWrite>>& info) {
                           return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what +
                                  "_write";
                         });

}  // namespace
