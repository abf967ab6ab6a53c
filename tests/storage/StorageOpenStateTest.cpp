// What an open checks depends on how the file was left: a file its writer
// closed cleanly (and nothing grew since) is opened without reading it
// whole; any other file gets the whole check first. The damage here (a row
// of an unknown type, made in place by another program) is one that only
// the whole check sees at open, so the open's outcome tells which ran.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "StorageTestUtil.h"
#include "VelCaseName.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void Record(VelOmyStorageHandler* root) {
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  ASSERT_TRUE(messages);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(WriteStream(messages.get(), "000" + std::to_string(i) + "_P_Output", "q"));
}

struct Left {
  const char* what;
  // Makes the file at `path`, damaged as above, left in this way.
  std::function<void(const std::string& path)> leave;
  bool checkedWhole;  // the open runs the whole check (and refuses the file)
  const char* setting = nullptr;  // BRANNOCK_STORAGE_CHECK during the open
};

void ClosedCleanly(const std::string& path) {
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    Record(root.get());
  }
  Sql(path, "UPDATE element SET type = 7 WHERE name = '0002_P_Output'");
}

const Left kLeft[] = {
    {"closed cleanly", ClosedCleanly, false},
    {"closed cleanly, the whole check asked for", ClosedCleanly, true, "full"},
    {"closed cleanly, an unknown setting", ClosedCleanly, false, "sometimes"},
    {"its writer killed",
     [](const std::string& path) {
       pid_t pid = fork();
       if (pid == 0) {
         HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
         Record(root.get());
         _exit(0);  // no close: the journal stays, the state row says "open"
       }
       int status = 0;
       waitpid(pid, &status, 0);
       ASSERT_EQ(access((path + "-wal").c_str(), F_OK), 0);
       Sql(path, "UPDATE element SET type = 7 WHERE name = '0002_P_Output'");  // recovers the journal too
     },
     true},
    {"copied while its writer worked",
     [](const std::string& path) {
       const std::string live = path + ".live";
       HandlerRef root(new VelOmyStorageHandler(live, VEL_STG_RECORD_DATA, 1));
       Record(root.get());
       Sql(live, "PRAGMA wal_checkpoint(FULL)");  // what a copy of the file alone would hold
       ASSERT_TRUE(VelWriteWholeFile(path, VelReadWholeFile(live)));
       Sql(path, "UPDATE element SET type = 7 WHERE name = '0002_P_Output'");
     },
     true},
    {"made before the state row",
     [](const std::string& path) {
       ClosedCleanly(path);
       Sql(path, "DELETE FROM element WHERE id = 0");
     },
     true},
    {"grown by another program",
     [](const std::string& path) {
       ClosedCleanly(path);
       Sql(path, "INSERT INTO element(parent, name, type, crc, data) VALUES (0, 'more', 2, 0, zeroblob(40000))");
     },
     true},
};

class StorageOpenState : public testing::TestWithParam<Left> {};

TEST_P(StorageOpenState, TheWholeCheckRunsUnlessTheFileWasClosedCleanly) {
  const Left& left = GetParam();
  VelTestFolder folder;
  const std::string path = folder.File("left.stg");
  left.leave(path);
  ASSERT_FALSE(HasFatalFailure());
  if (left.setting) setenv("BRANNOCK_STORAGE_CHECK", left.setting, 1);
  for (unsigned long mode : {VEL_STG_READ, VEL_STG_RECORD_DATA}) {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, mode, 1));
    if (left.checkedWhole) {
      EXPECT_EQ(root->GetStorage(), nullptr) << "mode " << mode;
      ASSERT_EQ(reports.Count(), 1u) << "mode " << mode;
      EXPECT_NE(reports.reports[0].message.find("damaged (1 element rows that no storage makes)"), std::string::npos)
          << reports.reports[0].message;
    } else {
      ASSERT_NE(root->GetStorage(), nullptr) << "mode " << mode;
      HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
      ASSERT_TRUE(messages);
      EXPECT_EQ(ReadStream(messages.get(), "0001_P_Output"), "q");
      EXPECT_LT(Enumerate(messages->GetStorage()).size(), 4u) << "the listing stops at the damaged row";
      EXPECT_EQ(reports.Count(), 1u);
    }
  }
  unsetenv("BRANNOCK_STORAGE_CHECK");
}

INSTANTIATE_TEST_SUITE_P(Files, StorageOpenState, testing::ValuesIn(kLeft), VelCaseName());

// The state row itself is checked: one that is not what a writer writes
// makes the file damaged, not trusted.
TEST(StorageOpenStateRow, ADamagedStateRowIsRefused) {
  const struct {
    const char* what;
    const char* sql;
  } kCases[] = {
      {"its bytes", "UPDATE element SET data = x'02' || substr(data, 2) || x'00' WHERE id = 0"},
      {"its check", "UPDATE element SET crc = crc + 1 WHERE id = 0"},
      {"an unknown state", "UPDATE element SET data = x'07' || substr(data, 2) WHERE id = 0"},
      {"its type", "UPDATE element SET type = 1 WHERE id = 0"},
  };
  for (const auto& c : kCases) {
    VelTestFolder folder;
    const std::string path = folder.File("state.stg");
    {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      Record(root.get());
    }
    Sql(path, c.sql);
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    EXPECT_EQ(root->GetStorage(), nullptr) << c.what;
    ASSERT_EQ(reports.Count(), 1u) << c.what;
    EXPECT_NE(reports.reports[0].message.find("damaged"), std::string::npos) << c.what << reports.reports[0].message;
  }
}

// A writer's open and close leave the row as the next open expects it:
// "closed" after a close, "open" while the writer works.
TEST(StorageOpenStateRow, AWriterMarksTheFileOpenThenClosed) {
  VelTestFolder folder;
  const std::string path = folder.File("marks.stg");
  auto state = [&] {
    sqlite3* db = nullptr;
    int kind = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT data FROM element WHERE id = 0", -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW && sqlite3_column_bytes(s, 0) == 24)
        kind = static_cast<const unsigned char*>(sqlite3_column_blob(s, 0))[0];
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return kind;
  };
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    EXPECT_EQ(state(), 1) << "a new file, its writer at work";
    Record(root.get());
    EXPECT_EQ(state(), 1);
  }
  EXPECT_EQ(state(), 2) << "closed";
  {
    HandlerRef reader(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    ASSERT_NE(reader->GetStorage(), nullptr);
  }
  EXPECT_EQ(state(), 2) << "a reader changes nothing";
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READWRITE, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    EXPECT_EQ(state(), 1) << "reopened for writing";
  }
  EXPECT_EQ(state(), 2);
}

}  // namespace

namespace {

// The whole check asked of a file this process has open already runs on
// the connection it shares.
TEST(StorageOpenStateRow, TheWholeCheckOfAFileOpenInThisProcess) {
  VelTestFolder folder;
  const std::string path = folder.File("shared.stg");
  HandlerRef writer(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  Record(writer.get());
  {
    VelReportCapture reports;
    HandlerRef checked(new VelOmyStorageHandler(path, VEL_STG_READ | VEL_STG_CHECK_WHOLE, 1));
    EXPECT_NE(checked->GetStorage(), nullptr);
    EXPECT_EQ(reports.Count(), 0u);
  }
  Sql(path, "UPDATE element SET type = 7 WHERE name = '0002_P_Output'");
  VelReportCapture reports;
  HandlerRef plain(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  EXPECT_NE(plain->GetStorage(), nullptr) << "shares the writer's file, as it was";
  HandlerRef checked(new VelOmyStorageHandler(path, VEL_STG_READ | VEL_STG_CHECK_WHOLE, 1));
  EXPECT_EQ(checked->GetStorage(), nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].message.find("damaged"), std::string::npos) << reports.reports[0].message;
}

}  // namespace
