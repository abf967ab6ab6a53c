// Reading a recording changes nothing beside it: a closed recording is read
// in place, from a folder (or a medium) the reader cannot write and as a
// user who does not own it, and stays one file. A journal left by a writer
// that was killed is recovered by a reader that may write the file, and
// named as needing recovery (not as damage) by one that may not. Paths and
// names past SQLite's or the file system's limits give a clear error and
// leave nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "StorageTestUtil.h"
#include "VelCaseName.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Runs `body` in a child, as the user "nobody" when the tests run as root
// (root may write anywhere); answers its exit code, -1 if it did not exit.
template <class Body>
int AsAnotherUser(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char kBytes[] = "recorded bytes of one message";

// A closed recording of two streams at `path`.
void MakeRecording(const std::string& path) {
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_TRUE(root->GetStorage());
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  ASSERT_TRUE(WriteStream(messages.get(), "0001_P_Output", kBytes));
  ASSERT_TRUE(WriteStream(messages.get(), "0001_P_Input", std::string(50000, 'a')));
}

// 0 when the recording at `path` reads whole; otherwise which step failed.
int ReadsWhole(const std::string& path) {
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  if (!root->GetStorage()) return 1;
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  if (!messages) return 2;
  if (Enumerate(messages->GetStorage()).size() != 2) return 3;
  if (ReadStream(messages.get(), "0001_P_Output") != kBytes) return 4;
  if (ReadStream(messages.get(), "0001_P_Input") != std::string(50000, 'a')) return 5;
  return reports.Count() == 0 ? 0 : 6;
}

struct Place {
  const char* what;
  mode_t folderMode;
  mode_t fileMode;
  bool anotherUser;
};

class ClosedRecording : public testing::TestWithParam<Place> {};

TEST_P(ClosedRecording, ReadsInPlaceAndLeavesNothingBeside) {
  const Place& place = GetParam();
  VelTestFolder top;
  chmod(top.Path().c_str(), 0755);
  std::string folder = top.File("recordings");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string path = folder + "/session.rec";
  MakeRecording(path);
  ASSERT_EQ(Listing(folder), std::set<std::string>{"session.rec"}) << "a closed recording is one file";
  std::string before = VelReadWholeFile(path);
  chmod(path.c_str(), place.fileMode);
  chmod(folder.c_str(), place.folderMode);

  int code = place.anotherUser ? AsAnotherUser([&] { return ReadsWhole(path); }) : ReadsWhole(path);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Listing(folder), std::set<std::string>{"session.rec"});
  EXPECT_TRUE(VelReadWholeFile(path) == before);
  chmod(folder.c_str(), 0755);
}

// A closed recording is read with shortcuts (the element listed last is
// opened without a lookup): a stream of the same name in another storage,
// or a name listed earlier, still opens as itself.
TEST(ClosedRecordingWalk, EveryOpenFindsItsOwnElement) {
  VelTestFolder folder;
  const std::string path = folder.File("walk.rec");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_TRUE(root->GetStorage());
    for (const char* storage : {"a", "b"}) {
      HandlerRef sub(root->OpenStorage(storage, VEL_STG_READWRITE, 1));
      ASSERT_TRUE(sub);
      for (const char* stream : {"s", "t"}) ASSERT_TRUE(WriteStream(sub.get(), stream, std::string(storage) + stream));
    }
    ASSERT_TRUE(WriteStream(root.get(), "s", "top"));
  }
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_TRUE(root->GetStorage());
  HandlerRef a(root->OpenStorage("a", VEL_STG_READ, 1));
  HandlerRef b(root->OpenStorage("b", VEL_STG_READ, 1));
  ASSERT_TRUE(a && b);
  STATSTG element;
  ASSERT_EQ(a->GetStorage()->EnumElements(element, 1), 0);  // "a/s" listed last
  EXPECT_EQ(ReadStream(b.get(), "s"), "bs");
  EXPECT_EQ(ReadStream(root.get(), "s"), "top");
  EXPECT_EQ(ReadStream(a.get(), "t"), "at");
  EXPECT_EQ(ReadStream(a.get(), "s"), "as");
  ASSERT_EQ(b->GetStorage()->EnumElements(element, 1), 0);
  ASSERT_EQ(b->GetStorage()->EnumElements(element, 0), 0);  // "b/t"
  EXPECT_EQ(ReadStream(a.get(), "t"), "at");
  EXPECT_EQ(ReadStream(b.get(), "s"), "bs");
  EXPECT_EQ(ReadStream(b.get(), "t"), "bt");
  EXPECT_EQ(a->OpenStream("u", VEL_STG_READ), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
}

const Place kPlaces[] = {
    {"its own folder", 0755, 0644, false},
    {"a read-only folder of another user", 0555, 0444, true},
    {"a shared folder, the file of another user", 01777, 0644, true},
    {"a read-only medium", 0555, 0444, false},
};

INSTANTIATE_TEST_SUITE_P(Places, ClosedRecording, testing::ValuesIn(kPlaces), VelCaseName());

// A writer killed after its commits: the journal holds them, beside the file.
void KilledWriter(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
      if (!WriteStream(messages.get(), "0001_P_Output", kBytes)) _exit(1);
      if (!WriteStream(messages.get(), "0001_P_Input", std::string(50000, 'a'))) _exit(2);
      _exit(0);  // no close, no checkpoint: as if killed
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat wal;
  ASSERT_EQ(stat((path + "-wal").c_str(), &wal), 0);
  ASSERT_GT(wal.st_size, 0);
}

TEST(LeftJournal, AReaderThatMayWriteRecoversIt) {
  VelTestFolder folder;
  std::string path = folder.File("killed.rec");
  KilledWriter(path);
  EXPECT_EQ(ReadsWhole(path), 0);
  EXPECT_EQ(Listing(folder.Path()), std::set<std::string>{"killed.rec"}) << "the journal is in the file now";
  EXPECT_EQ(ReadsWhole(path), 0);
}

TEST(LeftJournal, AReaderThatMayNotWriteSaysItNeedsRecovery) {
  // With or without the journal's index, in a read-only folder or in a
  // shared one where the reader could make files (and must not).
  const struct {
    bool keepIndex;
    mode_t folderMode;
  } kCases[] = {{true, 0555}, {false, 0555}, {false, 01777}};
  for (const auto& c : kCases) {
    const bool keepIndex = c.keepIndex;
    VelTestFolder top;
    chmod(top.Path().c_str(), 0755);
    std::string folder = top.File("recordings");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string path = folder + "/killed.rec";
    KilledWriter(path);
    if (!keepIndex) unlink((path + "-shm").c_str());
    std::set<std::string> before = Listing(folder);
    chmod(folder.c_str(), c.folderMode);
    chmod(path.c_str(), 0444);
    chmod((path + "-wal").c_str(), 0444);
    chmod((path + "-shm").c_str(), 0444);
    int code = AsAnotherUser([&] {
      VelReportCapture reports;
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
      if (root->GetStorage()) {
        root.reset();
        return ReadsWhole(path) == 0 ? 0 : 10;  // the journal's index could be shared: read whole
      }
      if (reports.Count() != 1) return 11;
      const std::string& message = reports.reports[0].message;
      if (message.find("needs recovery") == std::string::npos) return 12;
      if (message.find("damaged") != std::string::npos) return 13;
      return 0;
    });
    EXPECT_EQ(code, 0) << (keepIndex ? "with" : "without") << " the journal's index, folder mode " << std::oct
                       << c.folderMode;
    EXPECT_EQ(Listing(folder), before);
    chmod(folder.c_str(), 0755);
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((path + suffix).c_str(), 0644);
    // Its owner recovers it.
    EXPECT_EQ(ReadsWhole(path), 0);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"killed.rec"});
  }
}

// A writer at work (its journal open, a transaction under way) is not a
// journal to recover: a reader in another process reads what was committed,
// and the writer goes on.
TEST(LeftJournal, AWriterAtWorkIsReadBesideAndGoesOn) {
  VelTestFolder folder;
  std::string path = folder.File("live.rec");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_TRUE(WriteStream(root.get(), "committed", kBytes));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE element SET crc = crc WHERE id = 1", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(ChildReads(path, "committed"), kBytes);
  EXPECT_EQ(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  EXPECT_TRUE(WriteStream(root.get(), "later", "more"));
  EXPECT_EQ(ChildReads(path, "later"), "more");
}

struct LongPath {
  const char* what;
  size_t folderDepth;  // folders of 200 bytes each
  size_t nameBytes;
  bool works;
};

class LongPaths : public testing::TestWithParam<LongPath> {};

TEST_P(LongPaths, WorkOrGiveAClearErrorAndLeaveNothing) {
  const LongPath& p = GetParam();
  VelTestFolder top;
  std::string folder = top.Path();
  for (size_t i = 0; i < p.folderDepth; ++i) {
    folder += "/" + std::string(200, char('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  std::string path = folder + "/" + std::string(p.nameBytes, 'n');
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    if (p.works) {
      ASSERT_TRUE(root->GetStorage()) << (reports.Count() ? reports.reports[0].message : "");
      EXPECT_TRUE(WriteStream(root.get(), "s", kBytes));
    } else {
      EXPECT_FALSE(root->GetStorage());
      ASSERT_EQ(reports.Count(), 1u);
      EXPECT_NE(reports.reports[0].message.find("too long"), std::string::npos) << reports.reports[0].message;
    }
  }
  if (p.works) {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    EXPECT_EQ(ReadStream(root.get(), "s"), kBytes);
  } else {
    EXPECT_TRUE(Listing(folder).empty()) << "a failed open left a file behind";
  }
}

const LongPath kLongPaths[] = {
    {"a name just short enough for its journal", 0, 240, true},
    {"a name too long for its journal", 0, 250, false},
    {"a path too long for SQLite", 2, 100, false},
    {"a path within SQLite's limit", 1, 100, true},
};

INSTANTIATE_TEST_SUITE_P(Paths, LongPaths, testing::ValuesIn(kLongPaths), VelCaseName());

}  // namespace
