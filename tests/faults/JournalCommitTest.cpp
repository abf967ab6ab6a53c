// What a commit leaves in the journal, seen from another connection the
// moment the commit returns: every stream committed reads back whole at
// once, a small commit reaches the disk in one write, and a commit whose
// write fails (its first or its last: the one that ends it) is reported,
// leaves nothing of itself visible, and leaves the writer able to go on.
// And a commit larger than SQLite's page cache, which rewrites frames of
// its own in place, is whole in the journal when the writer is killed
// right after it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "FaultVfs.h"
#include "StoredStreams.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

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

// A statement's single value as text ("<error>" when it fails).
std::string Value(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string value = "<error>";
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return value;
}

struct BigCommit {
  const char* what;
  const char* sql;  // run in one transaction, over 120 rows of about 1000 bytes
  const char* rows;  // what the rows hold after it: count, sum of v's lengths
};

const BigCommit kBigCommits[] = {
    {"rows_made", "INSERT INTO t(v) SELECT randomblob(1000) FROM n", "120 120000"},
    {"rows_made_then_rewritten",
     "INSERT INTO t(v) SELECT randomblob(1000) FROM n; UPDATE t SET v = randomblob(900); "
     "UPDATE t SET v = randomblob(800) WHERE id % 2 = 0",
     "120 102000"},
};

class JournalBigCommit : public testing::TestWithParam<BigCommit> {};

TEST_P(JournalBigCommit, IsWholeInTheJournalWhenTheWriterIsKilledRightAfter) {
  VelTestFolder folder;
  {
    // The storage's first file registers its VFS.
    HandlerRef first(new VelOmyStorageHandler(folder.File("first.rec"), VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(first->GetStorage(), nullptr);
  }
  sqlite3_vfs* journalWrites = sqlite3_vfs_find("brannock-journal-writes");
  ASSERT_NE(journalWrites, nullptr);
  const std::string path = folder.File("big.db");
  const pid_t child = fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    const std::string sql = std::string(
                                "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=8; "
                                "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); "
                                "CREATE TEMP TABLE n(i); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                "FROM c WHERE i < 120) INSERT INTO n SELECT i FROM c; BEGIN; ") +
                            GetParam().sql + "; COMMIT;";
    const bool done =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, journalWrites->zName) ==
            SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    _exit(done ? 0 : 1);  // as if killed: nothing closed, nothing checkpointed
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit failed";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(Value(db, "SELECT count(*) || ' ' || coalesce(sum(length(v)), 0) FROM t"), GetParam().rows);
  EXPECT_EQ(Value(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);
}

// The same transaction over the fault VFS, its n-th write failing, for
// every n in turn: the file then holds the rows as they were before it or
// as the whole transaction left them, and the next transaction commits.
TEST_P(JournalBigCommit, WhoseWriteFailsLeavesTheFileAsItWasOrWhole) {
  VelTestFolder folder;
  FaultVfs vfs;
  {
    HandlerRef first(new VelOmyStorageHandler(folder.File("first.rec"), VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(first->GetStorage(), nullptr);
  }
  const char* journalWrites = sqlite3_vfs_find("brannock-journal-writes")->zName;
  int64_t nth = 1;
  for (; nth < 400; ++nth) {
    const std::string path = folder.File("big" + std::to_string(nth) + ".db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, journalWrites),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=8; "
                           "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); "
                           "CREATE TEMP TABLE n(i); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM c WHERE i < 120) INSERT INTO n SELECT i FROM c;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    vfs.Arm(FaultKind::kWrite, nth, 1);
    const std::string sql = std::string("BEGIN; ") + GetParam().sql + "; COMMIT;";
    const bool committed = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool fired = vfs.Failed() > 0;
    vfs.Disarm();
    if (!committed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      const std::string rows = Value(other, "SELECT count(*) || ' ' || coalesce(sum(length(v)), 0) FROM t");
      EXPECT_EQ(rows, committed ? GetParam().rows : "0 0") << "write #" << nth << " failed";
      EXPECT_EQ(Value(other, "PRAGMA integrity_check"), "ok") << "write #" << nth << " failed";
      sqlite3_close(other);
    }
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t(v) VALUES (x'00')", nullptr, nullptr, nullptr), SQLITE_OK)
        << "write #" << nth << " failed: " << sqlite3_errmsg(db);
    sqlite3_close(db);
    if (HasFailure() || !fired) break;
  }
  EXPECT_GT(nth, 1);
  EXPECT_LT(nth, 400) << "the transaction never ran through without a fault";
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalBigCommit, testing::ValuesIn(kBigCommits),
                         [](const testing::TestParamInfo<BigCommit>& info) { return std::string(info.param.what); });

std::string CommitName(const testing::TestParamInfo<Commit>& info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(Sizes, JournalCommit, testing::ValuesIn(kCommits), CommitName);

INSTANTIATE_TEST_SUITE_P(Sizes, JournalCommitFails,
                         testing::Combine(testing::ValuesIn(kCommits), testing::ValuesIn(kFailedWrites)),
                         [](const testing::TestParamInfo<std::tuple<Commit, FailedWrite>>& info) {
                           return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what +
                                  "_write";
                         });

}  // namespace
