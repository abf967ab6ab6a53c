// Files that are not storages, or are damaged: opening answers a null
// storage with one report naming the file and the reason, never crashes,
// and never changes a file that is not ours; a damaged stream row reads as
// a failure, never as wrong bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "StorageTestUtil.h"
#include "VelCaseName.h"
#include "VelReportCapture.h"
#include "VelReportSource.h"
#include "VelTestFolder.h"

namespace {

void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A storage with a few streams and sub-storages; answers every stream's
// bytes by its path in the tree.
std::map<std::string, std::string> MakeStorage(const std::string& path) {
  std::map<std::string, std::string> streams;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  for (int s = 0; s < 3; ++s) {
    std::string storageName = "storage" + std::to_string(s);
    HandlerRef sub(root->OpenStorage(storageName, 2, 1));
    for (int i = 0; i < 6; ++i) {
      std::string name = "stream" + std::to_string(i);
      std::string bytes(size_t(100 + 700 * i), char('a' + i + s));
      WriteStream(sub.get(), name, bytes);
      streams[storageName + "/" + name] = bytes;
    }
  }
  WriteStream(root.get(), "top", "top bytes");
  streams["top"] = "top bytes";
  return streams;
}

// Reads every element of the tree; each stream must read as its original
// bytes or fail. Gives the number of streams read.
int ReadAll(VelOmyStorageHandler* storage, const std::string& prefix,
            const std::map<std::string, std::string>& original) {
  int read = 0;
  STATSTG element;
  int guard = 0;
  for (int restart = 1; storage->GetStorage()->EnumElements(element, restart) == 0 && guard < 1000;
       restart = 0, ++guard) {
    VelUnicodeString name;
    name.BuildFromChar16(element.name.c_str());
    if (element.type == STGTY_STORAGE) {
      HandlerRef sub(storage->OpenStorage(name, VEL_STG_READ, 1));
      if (sub) read += ReadAll(sub.get(), prefix + name.GetUTF8() + "/", original);
      continue;
    }
    StreamRef s(storage->OpenStream(name, VEL_STG_READ));
    if (!s) continue;
    auto found = original.find(prefix + name.GetUTF8());
    std::string bytes(s->GetStream()->Bytes().begin(), s->GetStream()->Bytes().end());
    EXPECT_TRUE(found != original.end() && found->second == bytes) << "wrong bytes read for " << prefix << name.GetUTF8();
    ++read;
  }
  return read;
}

struct BadFile {
  const char* what;
  unsigned long mode;
  // Makes the bad file at `path` (in `folder`), or nothing for a missing one.
  std::function<void(const std::string& path)> make;
  const char* reason;  // a part of the report's message
  bool missingFolder = false;
};

class StorageDamage : public ::testing::TestWithParam<BadFile> {};

TEST_P(StorageDamage, OpeningFailsWithOneReportAndChangesNothing) {
  const BadFile& bad = GetParam();
  VelTestFolder folder;
  std::string path = folder.File(bad.missingFolder ? "no/such/bad.stg" : "bad.stg");
  if (bad.make) bad.make(path);
  std::string before = VelReadWholeFile(path);
  VelReportCapture reports;
  {
    HandlerRef root(new VelOmyStorageHandler(path, bad.mode, 1));
    EXPECT_EQ(root->GetStorage(), nullptr);
    EXPECT_EQ(root->OpenStream("x", 2), nullptr);
    EXPECT_EQ(root->OpenStorage("x", 2, 1), nullptr);
    EXPECT_FALSE(root->HasStream("x"));
  }
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].message.find(path), std::string::npos) << reports.reports[0].message;
  EXPECT_NE(reports.reports[0].message.find(bad.reason), std::string::npos) << reports.reports[0].message;
  EXPECT_TRUE(VelNamesARepositorySource(reports.reports[0].file)) << reports.reports[0].file;
  EXPECT_TRUE(VelReadWholeFile(path) == before) << "the file was changed";
  EXPECT_NE(access((path + "-wal").c_str(), F_OK), 0);
  EXPECT_NE(access((path + "-journal").c_str(), F_OK), 0);
}

const BadFile kBadFiles[] = {
    {"missing", VEL_STG_READ, nullptr, "does not exist"},
    {"missing for writing", VEL_STG_READWRITE, nullptr, "does not exist"},
    {"missing folder", VEL_STG_RECORD_DATA, nullptr, "folder does not exist", true},
    {"folder", VEL_STG_RECORD_DATA, [](const std::string& path) { mkdir(path.c_str(), 0700); }, "folder"},
    {"text file", VEL_STG_RECORD_DATA,
     [](const std::string& path) { VelWriteWholeFile(path, std::string(5000, 'x') + "\nplain text\n"); },
     "not an SQLite database"},
    {"short text file", VEL_STG_RECORD_DATA, [](const std::string& path) { VelWriteWholeFile(path, "hi"); },
     "too short"},
    {"empty file for reading", VEL_STG_READ, [](const std::string& path) { VelWriteWholeFile(path, ""); },
     "empty"},
    {"foreign database", VEL_STG_RECORD_DATA,
     [](const std::string& path) { Sql(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"); },
     "another program"},
    {"foreign WAL database", VEL_STG_RECORD_DATA,
     [](const std::string& path) { Sql(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(a);"); },
     "another program"},
    {"our id, other schema", VEL_STG_RECORD_DATA,
     [](const std::string& path) {
       Sql(path, "PRAGMA application_id=1112690251; PRAGMA user_version=1; CREATE TABLE element(a);");
     },
     "unknown schema"},
    {"our schema with a trigger", VEL_STG_RECORD_DATA,
     [](const std::string& path) {
       { HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1)); }
       Sql(path, "PRAGMA journal_mode=DELETE; CREATE TRIGGER t AFTER UPDATE ON element BEGIN DELETE FROM element; END;");
     },
     "unknown schema"},
    {"a list of free pages past the file", VEL_STG_RECORD_DATA,
     [](const std::string& path) {
       { HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1)); }
       std::string bytes = VelReadWholeFile(path);
       bytes[32] = 0x7F;  // the first free page, far past the end
       bytes[39] = 1;     // one free page
       VelWriteWholeFile(path, bytes);
     },
     "free pages"},
    {"a later version", VEL_STG_RECORD_DATA,
     [](const std::string& path) {
       { HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1)); }
       Sql(path, "PRAGMA journal_mode=DELETE; PRAGMA user_version=3;");
     },
     "version"},
};

INSTANTIATE_TEST_SUITE_P(Files, StorageDamage, ::testing::ValuesIn(kBadFiles), VelCaseName());

TEST(StorageDamageCuts, AFileCutAnywhereIsRefused) {
  VelTestFolder folder;
  std::string good = folder.File("good.stg");
  MakeStorage(good);
  std::string bytes = VelReadWholeFile(good);
  ASSERT_GT(bytes.size(), 8192u);
  std::string path = folder.File("cut.stg");
  int cuts = 0;
  for (size_t cut = 1; cut < bytes.size(); cut += cut < 200 ? 17 : 997) {
    VelWriteWholeFile(path, bytes.substr(0, cut));
    VelReportCapture reports;
    {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      EXPECT_EQ(root->GetStorage(), nullptr) << "cut at " << cut;
    }
    EXPECT_EQ(reports.Count(), 1u) << "cut at " << cut;
    EXPECT_EQ(VelReadWholeFile(path).size(), cut);
    ++cuts;
  }
  EXPECT_GT(cuts, 20);
}

TEST(StorageDamageFlips, FlippedBytesNeverReadAsWrongBytes) {
  VelTestFolder folder;
  std::string good = folder.File("good.stg");
  std::map<std::string, std::string> original = MakeStorage(good);
  std::string bytes = VelReadWholeFile(good);
  std::string path = folder.File("flipped.stg");
  int refused = 0, opened = 0;
  for (size_t at = 0; at < bytes.size(); at += at < 100 ? 1 : 61) {
    std::string damaged = bytes;
    damaged[at] = char(damaged[at] ^ (at % 2 ? 0x10 : 0xFF));
    ASSERT_TRUE(VelWriteWholeFile(path, damaged));
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    if (!root->GetStorage()) {
      EXPECT_EQ(reports.Count(), 1u) << "flip at " << at;
      ++refused;
      continue;
    }
    ++opened;
    const int read = ReadAll(root.get(), "", original);
    // A walk that met no failure listed and read everything.
    if (reports.Count() == 0) {
      EXPECT_EQ(read, int(original.size())) << "flip at " << at;
    }
    root.reset();
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

TEST(StorageDamageFlips, ADamagedStreamRowReadsAsAFailure) {
  VelTestFolder folder;
  std::string path = folder.File("row.stg");
  std::map<std::string, std::string> original = MakeStorage(path);
  // Damage made with SQL so that the pages stay sound: only our check sees it.
  Sql(path, "PRAGMA journal_mode=DELETE; UPDATE element SET data = CAST(x'00' || data AS BLOB) WHERE name = 'top';"
            "UPDATE element SET name = 'stream9' WHERE name = 'stream1' AND parent ="
            " (SELECT id FROM element WHERE name = 'storage0');"
            "UPDATE element SET crc = crc + 1 WHERE name = 'stream2';");
  // For reading, a file without a journal is read as it is closed (one
  // transaction and one blob handle for all its reads): streams read before
  // and after a damaged one still read whole.
  for (unsigned long mode : {VEL_STG_READWRITE, VEL_STG_READ}) {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, mode, 1));
    ASSERT_NE(root->GetStorage(), nullptr) << "mode " << mode;
    HandlerRef sub(root->OpenStorage("storage0", mode, 1));
    ASSERT_TRUE(sub);
    EXPECT_EQ(ReadStream(sub.get(), "stream4"), original["storage0/stream4"]) << "mode " << mode;
    EXPECT_EQ(root->OpenStream("top", mode), nullptr);
    EXPECT_EQ(sub->OpenStream("stream9", 0), nullptr);
    EXPECT_EQ(sub->OpenStream("stream2", 0), nullptr);
    EXPECT_EQ(ReadStream(sub.get(), "stream3"), original["storage0/stream3"]) << "mode " << mode;
    EXPECT_EQ(ReadStream(sub.get(), "stream2"), "");
    EXPECT_EQ(ReadStream(sub.get(), "stream5"), original["storage0/stream5"]) << "mode " << mode;
    EXPECT_EQ(reports.Count(), 4u) << "mode " << mode;
  }
}

// The file offset of the first cell of the leaf page of index `index`.
long FirstIndexCell(const std::string& path, const std::string& index, const std::string& bytes) {
  sqlite3* db = nullptr;
  long root = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    std::string sql = "SELECT rootpage FROM sqlite_master WHERE name = '" + index + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      root = long(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  const long pageSize = long(uint8_t(bytes[16])) << 8 | uint8_t(bytes[17]);
  const long page = (root - 1) * pageSize;
  if (root < 2 || page + pageSize > long(bytes.size()) || bytes[size_t(page)] != 0x0A) return -1;
  return page + (long(uint8_t(bytes[size_t(page + 8)])) << 8 | uint8_t(bytes[size_t(page + 9)]));
}

// Damage that leaves every page sound to SQLite's own reading, made by
// another program after the file was closed cleanly, so that only the
// storage's own checks can see it. Asked for, the whole check refuses each
// such file at open, for reading and for writing, with one report. Without
// it the open trusts the closed file, and the reads check what they meet:
// a walk of the tree fails (with a report) at the damage, or lists and
// reads exactly what was written; never fewer elements or the wrong ones
// with success. A writer never makes a second element of a name that is
// there.
struct RowDamage {
  const char* what;
  std::function<void(const std::string& path)> damage;
};

// What a walk of the whole tree found, and whether every step succeeded.
struct Walked {
  bool complete = true;
  std::set<std::string> storages;
  std::map<std::string, std::string> streams;
};

void Walk(VelOmyStorageHandler* storage, const std::string& prefix, Walked* walked, int depth = 0) {
  STATSTG element;
  int rc = 0;
  int steps = 0;
  for (int restart = 1; steps < 1000 && (rc = storage->GetStorage()->EnumElements(element, restart)) == 0;
       restart = 0, ++steps) {
    VelUnicodeString name;
    name.BuildFromChar16(element.name.c_str());
    const std::string path = prefix + name.GetUTF8();
    if (element.type == STGTY_STORAGE) {
      HandlerRef sub(storage->OpenStorage(name, VEL_STG_READ, 1));
      if (!sub || depth > 8) {
        walked->complete = false;
        continue;
      }
      walked->storages.insert(path);
      Walk(sub.get(), path + "/", walked, depth + 1);
      continue;
    }
    StreamRef s(storage->OpenStream(name, VEL_STG_READ));
    if (!s) {
      walked->complete = false;
      continue;
    }
    walked->streams[path] = std::string(s->GetStream()->Bytes().begin(), s->GetStream()->Bytes().end());
  }
  if (rc != 1) walked->complete = false;
}

// Rows of one name under one storage, more than one: read from the table.
int64_t DuplicateNames(const std::string& path) {
  sqlite3* db = nullptr;
  int64_t duplicates = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM (SELECT 1 FROM element NOT INDEXED WHERE id > 0"
                           " GROUP BY parent, name HAVING count(*) > 1)",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      duplicates = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return duplicates;
}

// How the whole check is asked for.
struct WholeCheck {
  const char* how;
  unsigned long mode;    // added to the open mode
  const char* setting;   // BRANNOCK_STORAGE_CHECK, or null
};
const WholeCheck kWholeChecks[] = {
    {"by the open mode", VEL_STG_CHECK_WHOLE, nullptr},
    {"by the setting", 0, "full"},
    {"by the setting in capitals", 0, "FULL"},
};

class StorageRowDamage : public ::testing::TestWithParam<RowDamage> {};

TEST_P(StorageRowDamage, IsRefusedAtOpenByTheWholeCheck) {
  VelTestFolder folder;
  std::string path = folder.File("rows.stg");
  MakeStorage(path);
  GetParam().damage(path);
  std::string before = VelReadWholeFile(path);
  for (const WholeCheck& check : kWholeChecks) {
    if (check.setting) setenv("BRANNOCK_STORAGE_CHECK", check.setting, 1);
    for (unsigned long mode : {VEL_STG_READ, VEL_STG_RECORD_DATA}) {
      VelReportCapture reports;
      {
        HandlerRef root(new VelOmyStorageHandler(path, mode | check.mode, 1));
        EXPECT_EQ(root->GetStorage(), nullptr) << check.how << ", mode " << mode;
      }
      ASSERT_EQ(reports.Count(), 1u) << check.how;
      EXPECT_NE(reports.reports[0].message.find("damaged"), std::string::npos) << reports.reports[0].message;
    }
    unsetenv("BRANNOCK_STORAGE_CHECK");
  }
  EXPECT_TRUE(VelReadWholeFile(path) == before) << "a damaged file was changed";
}

TEST_P(StorageRowDamage, FailsWhereReadOrReadsWhole) {
  VelTestFolder folder;
  std::string path = folder.File("rows.stg");
  const std::map<std::string, std::string> original = MakeStorage(path);
  GetParam().damage(path);
  std::string before = VelReadWholeFile(path);
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    if (root->GetStorage()) {
      Walked walked;
      Walk(root.get(), "", &walked);
      if (walked.complete) {
        EXPECT_EQ(walked.storages, (std::set<std::string>{"storage0", "storage1", "storage2"}));
        EXPECT_EQ(walked.streams, original) << "a walk that succeeded read something else";
      } else {
        EXPECT_GE(reports.Count(), 1u) << "a failure without a report";
      }
    } else {
      EXPECT_EQ(reports.Count(), 1u);
    }
  }
  EXPECT_TRUE(VelReadWholeFile(path) == before) << "a reader changed a damaged file";
  {
    // Every element made again by name: found, or refused; never made twice.
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    if (root->GetStorage()) {
      for (const auto& [name, bytes] : original) {
        size_t slash = name.find('/');
        if (slash == std::string::npos) {
          StreamRef s(root->OpenStream(name, 2));
          continue;
        }
        HandlerRef sub(root->OpenStorage(name.substr(0, slash), VEL_STG_READWRITE, 1));
        if (sub) StreamRef s(sub->OpenStream(name.substr(slash + 1), 2));
      }
    }
  }
  EXPECT_EQ(DuplicateNames(path), 0);
}

const RowDamage kRowDamage[] = {
    {"a row of unknown type", [](const std::string& p) { Sql(p, "UPDATE element SET type = 7 WHERE name = 'stream2'"); }},
    {"a stream turned storage",
     [](const std::string& p) { Sql(p, "UPDATE element SET type = 1 WHERE name = 'top'"); }},
    {"a storage turned stream",
     [](const std::string& p) { Sql(p, "UPDATE element SET type = 2 WHERE name = 'storage1'"); }},
    {"an element that is its own parent",
     [](const std::string& p) { Sql(p, "UPDATE element SET parent = id WHERE name = 'storage2'"); }},
    {"an element whose parent is gone",
     [](const std::string& p) {
       Sql(p, "UPDATE element SET parent = 999999 WHERE id = (SELECT max(id) FROM element WHERE type = 2)");
     }},
    {"an element under a stream",
     [](const std::string& p) {
       Sql(p, "UPDATE element SET parent = (SELECT min(id) FROM element WHERE type = 2)"
              " WHERE id = (SELECT max(id) FROM element WHERE type = 2)");
     }},
    {"a name that is not text",
     [](const std::string& p) { Sql(p, "UPDATE element SET name = CAST(name AS BLOB) WHERE name = 'top'"); }},
    {"an index entry moved to another parent",
     [](const std::string& p) {
       Sql(p, "PRAGMA journal_mode=DELETE");
       std::string bytes = VelReadWholeFile(p);
       long cell = FirstIndexCell(p, "sqlite_autoindex_element_1", bytes);
       ASSERT_GT(cell, 0);
       // The cell's record header: its size, then the parent's serial type
       // 8 (the integer 0, no bytes) becomes 9 (the integer 1, no bytes).
       ASSERT_EQ(bytes[size_t(cell + 2)], 8);
       bytes[size_t(cell + 2)] = 9;
       ASSERT_TRUE(VelWriteWholeFile(p, bytes));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, StorageRowDamage, ::testing::ValuesIn(kRowDamage), VelCaseName());

// A name index that lost an entry (its leaf page counts one cell fewer):
// the lookup of that name finds nothing, and a writer must not take that
// for a missing element and make it again beside the one in the table.
TEST(StorageRowDamageNames, ANameMissingFromItsIndexIsNotMadeAgain) {
  VelTestFolder folder;
  std::string path = folder.File("names.stg");
  MakeStorage(path);
  Sql(path, "PRAGMA journal_mode=DELETE");
  std::string bytes = VelReadWholeFile(path);
  const long cell = FirstIndexCell(path, "sqlite_autoindex_element_1", bytes);
  ASSERT_GT(cell, 0);
  const long pageSize = long(uint8_t(bytes[16])) << 8 | uint8_t(bytes[17]);
  const size_t header = size_t(cell - cell % pageSize);
  const int cells = uint8_t(bytes[header + 3]) << 8 | uint8_t(bytes[header + 4]);
  ASSERT_EQ(cells, 23) << "every element and the state row in one leaf page";
  bytes[header + 4] = char(cells - 1);  // the last entry: "stream5" of "storage2"
  ASSERT_TRUE(VelWriteWholeFile(path, bytes));
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr) << "a file closed cleanly opens without the whole check";
    HandlerRef sub(root->OpenStorage("storage2", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(sub);
    EXPECT_FALSE(WriteStream(sub.get(), "stream5", "again"));
    EXPECT_TRUE(WriteStream(sub.get(), "stream4", "again")) << "one the index still has";
    EXPECT_GE(reports.Count(), 1u);
  }
  EXPECT_EQ(DuplicateNames(path), 0);
}

// Checks run as a user who may not write the file: a child that drops
// root's rights when the tests run as root.
TEST(StorageDamageAccess, AReadOnlyFileIsNotOpenedForWriting) {
  VelTestFolder folder;
  std::string path = folder.File("ro.stg");
  MakeStorage(path);
  chmod(path.c_str(), 0444);
  chmod(folder.Path().c_str(), 0755);
  std::string before = VelReadWholeFile(path);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    int code = 0;
    {
      VelReportCapture reports;
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      if (root->GetStorage()) code = 11;
      if (reports.Count() != 1 || reports.reports[0].message.find("read-only") == std::string::npos) code = 12;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(VelReadWholeFile(path) == before);
}

}  // namespace

namespace {

// Runs `body` in a child process; answers its exit code (-1 if it did not exit).
template <class Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StorageFaults, AFullDiskFailsTheWriteBackAndKeepsTheFileSound) {
  VelTestFolder folder;
  std::string path = folder.File("full.stg");
  std::map<std::string, std::string> original = MakeStorage(path);
  uint64_t size = VelReadWholeFile(path).size();
  // The child may not grow any file past a little more than the storage:
  // its writes fail as on a full disk.
  int code = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {rlim_t(size + 8192), rlim_t(size + 8192)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 20;
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    if (!root->GetStorage()) return 21;
    StreamRef s(root->OpenStream("top", 2));
    if (!s) return 22;
    std::string big(200000, 'b');
    if (FAILED(s->GetStream()->Write(big.data(), uint32_t(big.size()), nullptr))) return 23;
    HRESULT hr = s->GetStream()->Commit();
    if (SUCCEEDED(hr)) return 24;
    if (reports.Count() != 1 || reports.reports[0].message.find(path) == std::string::npos) return 25;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The earlier bytes are all there, and SQLite finds the file sound.
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  EXPECT_EQ(ReadAll(root.get(), "", original), int(original.size()));
}

TEST(StorageFaults, AConnectionIsNeverUsedAcrossFork) {
  VelTestFolder folder;
  std::string path = folder.File("fork.stg");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  WriteStream(root.get(), "before", "parent");
  StreamRef open(root->OpenStream("open", 2));
  ASSERT_EQ(open->GetStream()->Write("dirty", 5, nullptr), S_OK);
  int code = InChild([&] {
    VelReportCapture reports;
    if (root->OpenStream("child", 2) != nullptr) return 30;
    if (root->HasStream("before")) return 31;
    if (SUCCEEDED(open->GetStream()->Commit())) return 32;
    if (reports.Count() != 3) return 33;
    // A connection of its own works.
    HandlerRef own(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    if (!own->GetStorage() || ReadStream(own.get(), "before") != "parent") return 34;
    // Letting the inherited handlers go leaves the parent's connection alone.
    open.reset();
    root.reset();
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(root->HasStream("child"));
  ASSERT_EQ(open->GetStream()->Commit(), S_OK);
  EXPECT_EQ(ReadStream(root.get(), "open"), "dirty");
  EXPECT_EQ(ChildReads(path, "open"), "dirty");
}

// The journal is checkpointed by a thread of its own once it has grown. A
// child forked at any moment, also while that thread is inside a
// checkpoint, must be able to use storages of its own and let the
// inherited ones go without waiting for ever (an alarm ends a child that
// hangs, which fails the test).
TEST(StorageFaults, ForksWhileTheJournalIsCheckpointedNeverHang) {
  VelTestFolder folder;
  std::string path = folder.File("busy.stg");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  const std::string big(512 * 1024, 'j');  // 128 journal pages a commit
  auto named = [](const char* prefix, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    return std::string(name);
  };
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(WriteStream(root.get(), named("big", i), big));
    int code = InChild([&] {
      alarm(10);
      {
        HandlerRef own(new VelOmyStorageHandler(folder.File(named("child", i)), VEL_STG_RECORD_DATA, 1));
        if (!own->GetStorage()) return 40;
        for (int k = 0; k < 12; ++k)
          if (!WriteStream(own.get(), named("s", k), big)) return 41;
        if (ReadStream(own.get(), "s3") != big) return 42;
      }
      root.reset();  // the inherited file: left alone
      return 0;
    });
    ASSERT_EQ(code, 0) << "fork " << i;
  }
  for (int i = 0; i < 40; i += 13) EXPECT_EQ(ChildReads(path, named("big", i)), big);
}

}  // namespace

namespace {

// Found by the fuzz target: an index whose entries run backwards made an
// enumeration give the same element for ever.
TEST(StorageFaults, ADamagedIndexNeverMakesTheEnumerationLoop) {
  std::string source = __FILE__;
  std::string fixture = source.substr(0, source.rfind('/')) + "/data/element_order_loop.stg";
  VelTestFolder folder;
  std::string path = folder.File("loop.stg");
  ASSERT_TRUE(VelWriteWholeFile(path, VelReadWholeFile(fixture)));
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  // The open checks compare the index with its table and refuse the file;
  // past them, the enumeration itself still refuses to go backwards.
  if (!root->GetStorage()) {
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.reports[0].message.find("damaged"), std::string::npos) << reports.reports[0].message;
    return;
  }
  std::vector<std::pair<std::u16string, uint32_t>> top = Enumerate(root->GetStorage());
  size_t elements = top.size();
  for (const auto& [name, type] : top) {
    if (type != STGTY_STORAGE) continue;
    VelUnicodeString text;
    text.BuildFromChar16(name.c_str());
    HandlerRef sub(root->OpenStorage(text, VEL_STG_READ, 1));
    if (sub) elements += Enumerate(sub->GetStorage()).size();
  }
  EXPECT_LE(elements, 5u);
  EXPECT_GE(reports.Count(), 1u);
}

}  // namespace
