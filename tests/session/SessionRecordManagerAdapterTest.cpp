// The session record manager base, through a manager derived from it as a
// recording library derives one, on real record data files: the record data
// path and its checks, the three sub-storages, the cache folder, copies, and
// handlers used after their manager is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SessionTestUtil.h"
#include "VelFiles.h"
#include "VelIOmyOfflineDataAccess.h"
#include "VelQuery.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

const char kAdapterSource[] = "Tessaline\\Brannock.m\\src\\VelOmySessionRecordManagerAdapter";

// A fresh record data file (empty, as a client makes it) and a manager on it.
class RecordManager : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("session.vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    manager.reset(new TestRecordManager());
  }
  HRESULT SetPath() { return manager->SetPathToRecordData(path.c_str()); }

  VelTestFolder folder;
  std::string path;
  ManagerRef manager;
};

TEST_F(RecordManager, WithoutAPathNothingOpens) {
  VelReportCapture reports;
  EXPECT_EQ(HandlerRef(manager->OpenMessageStorage()), nullptr);
  EXPECT_EQ(HandlerRef(manager->OpenLocalSaveStorage(VEL_STG_READWRITE)), nullptr);
  EXPECT_EQ(HandlerRef(manager->_OpenRecordStorage()), nullptr);
  EXPECT_EQ(reports.Count(), 0u);  // these two stay silent

  EXPECT_EQ(HandlerRef(manager->OpenLocalVaultStorage(VEL_STG_READWRITE)), nullptr);
  EXPECT_EQ(reports.Count(), 1u);

  VelUnicodeString cache("untouched");
  EXPECT_EQ(manager->GetPathToCache(cache), E_UNEXPECTED);
  EXPECT_EQ(cache.GetUTF8(), "untouched");
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_EQ(reports.reports[1].file, kAdapterSource);
  EXPECT_NE(reports.reports[0].line, reports.reports[1].line);
}

TEST_F(RecordManager, APathThatCannotBeWrittenIsRefused) {
  const std::string missing = folder.File("missing.vst");
  const std::string inMissingFolder = folder.File("no/such/folder.vst");
  const struct {
    const char* what;
    const char* path;
  } cases[] = {
      {"null", nullptr},
      {"empty", ""},
      {"missing file", missing.c_str()},
      {"file in a missing folder", inMissingFolder.c_str()},
  };
  ASSERT_EQ(SetPath(), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager->SetPathToRecordData(c.path), E_INVALIDARG);
  }
  EXPECT_EQ(manager->hookCalls, 1);  // only the good path reached the hook
  VelUnicodeString cache;
  ASSERT_EQ(manager->GetPathToCache(cache), S_OK);
  EXPECT_EQ(cache.GetUTF8(), folder.File("Cache"));  // the good path is still the one kept
  EXPECT_EQ(VelFileAccess(missing, 0), -1);          // and nothing was made
}

TEST_F(RecordManager, AReadOnlyFileIsRefused) {
  chmod(path.c_str(), 0444);
  chmod(folder.Path().c_str(), 0755);
  // Root may write anything: the check runs as a user who may not.
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    TestRecordManager* m = new TestRecordManager();
    int code = m->SetPathToRecordData(path.c_str()) == E_INVALIDARG && m->hookCalls == 0 ? 0 : 11;
    m->Release();
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RecordManager, TheHookGetsThePathAndGivesTheAnswer) {
  for (HRESULT answer : {S_OK, S_FALSE, E_FAIL, E_INVALIDARG}) {
    manager->hookResult = answer;
    EXPECT_EQ(SetPath(), answer);
    EXPECT_EQ(manager->hookPath, path);
  }
  EXPECT_EQ(manager->hookCalls, 4);
}

TEST_F(RecordManager, ANewRecordingMakesItsSubStoragesAndFindsThemAgain) {
  ASSERT_EQ(SetPath(), S_OK);
  {
    HandlerRef messages(manager->OpenMessageStorage());
    HandlerRef save(manager->OpenLocalSaveStorage(VEL_STG_READWRITE));
    HandlerRef vault(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
    ASSERT_TRUE(messages && save && vault);
    EXPECT_TRUE(PutStream(messages.get(), "0001_P_Output", "query"));
    EXPECT_TRUE(PutStream(save.get(), "saved", "local save"));
    EXPECT_TRUE(PutStream(vault.get(), "doc", "vault bytes"));
  }
  manager.reset();  // closes the record data

  EXPECT_EQ(ReadRecorded(path, "Messages", "0001_P_Output"), "query");
  EXPECT_EQ(ReadRecorded(path, "LocalSave", "saved"), "local save");
  EXPECT_EQ(ReadRecorded(path, "LocalVault", "doc"), "vault bytes");

  // A new manager on the same file reopens what is there.
  ManagerRef again(new TestRecordManager());
  ASSERT_EQ(again->SetPathToRecordData(path.c_str()), S_OK);
  HandlerRef messages(again->OpenMessageStorage());
  HandlerRef vault(again->OpenLocalVaultStorage(VEL_STG_READ));
  EXPECT_EQ(GetStream(messages.get(), "0001_P_Output"), "query");
  EXPECT_EQ(GetStream(vault.get(), "doc"), "vault bytes");
}

TEST_F(RecordManager, TheLocalVaultIsOpenedOnceWhateverTheMode) {
  ASSERT_EQ(SetPath(), S_OK);
  HandlerRef first(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
  ASSERT_NE(first, nullptr);
  // A later call with a reading mode gets the storage opened the first time,
  // writable as it was opened.
  HandlerRef second(manager->OpenLocalVaultStorage(VEL_STG_READ));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetStorage(), first->GetStorage());
  EXPECT_TRUE(PutStream(second.get(), "written", "through the second"));
  EXPECT_EQ(GetStream(first.get(), "written"), "through the second");
  // The mode of the first open is the one kept: a first open that only
  // reads a recording without "LocalVault" finds none.
  ManagerRef reader(new TestRecordManager());
  const std::string other = folder.File("other.vst");
  ASSERT_TRUE(VelWriteWholeFile(other, ""));
  ASSERT_EQ(reader->SetPathToRecordData(other.c_str()), S_OK);
  VelReportCapture reports;
  EXPECT_EQ(HandlerRef(reader->OpenLocalVaultStorage(VEL_STG_READ)), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(HandlerRef(reader->OpenLocalVaultStorage(VEL_STG_READWRITE)), nullptr);
}

TEST_F(RecordManager, ASecondPathLeavesTheOpensOnTheFirstStorage) {
  ASSERT_EQ(SetPath(), S_OK);
  { HandlerRef messages(manager->OpenMessageStorage()); }
  const std::string second = folder.File("later/second.vst");
  ASSERT_EQ(VelCreateDirectory(folder.File("later")), S_OK);
  ASSERT_TRUE(VelWriteWholeFile(second, ""));
  ASSERT_EQ(manager->SetPathToRecordData(second.c_str()), S_OK);
  {
    HandlerRef messages(manager->OpenMessageStorage());
    EXPECT_TRUE(PutStream(messages.get(), "after", "second path set"));
  }
  // Only the cache path follows the new record data path.
  VelUnicodeString cache;
  ASSERT_EQ(manager->GetPathToCache(cache), S_OK);
  EXPECT_EQ(cache.GetUTF8(), folder.File("later") + VEL_PATH_SEPARATOR + "Cache");
  manager.reset();
  EXPECT_EQ(ReadRecorded(path, "Messages", "after"), "second path set");
  EXPECT_EQ(VelReadWholeFile(second), "");  // never opened
}

TEST_F(RecordManager, TheCacheIsBesideTheRecordData) {
  ASSERT_EQ(VelCreateDirectory(folder.File("rec")), S_OK);
  const struct {
    std::string record;
    std::string cache;
  } cases[] = {
      {folder.File("session1"), folder.Path() + VEL_PATH_SEPARATOR + "Cache"},
      {folder.File("rec/session1"), folder.File("rec") + VEL_PATH_SEPARATOR + "Cache"},
      // A folder given as record data: its own containing folder.
      {folder.File("rec") + VEL_PATH_SEPARATOR, folder.Path() + VEL_PATH_SEPARATOR + "Cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    if (c.record.back() != VEL_PATH_SEPARATOR) {
      ASSERT_TRUE(VelWriteWholeFile(c.record, ""));
    }
    ASSERT_EQ(manager->SetPathToRecordData(c.record.c_str()), S_OK);
    VelUnicodeString cache;
    ASSERT_EQ(manager->GetPathToCache(cache), S_OK);
    EXPECT_EQ(cache.GetUTF8(), c.cache);
  }
  EXPECT_NE(VelFileAccess(folder.File("Cache"), 0), 0);  // named, not made
}

TEST_F(RecordManager, TheRootHasNoCacheFolder) {
  if (manager->SetPathToRecordData("/") != S_OK)
    GTEST_SKIP() << "the root folder is not writable here";
  VelReportCapture reports;
  VelUnicodeString cache("untouched");
  EXPECT_EQ(manager->GetPathToCache(cache), E_FAIL);
  EXPECT_EQ(cache.GetUTF8(), "untouched");
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(RecordManager, ASecondProcessReadsTheRecordingWhileTheManagerHoldsIt) {
  ASSERT_EQ(SetPath(), S_OK);
  HandlerRef vault(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
  {
    HandlerRef messages(manager->OpenMessageStorage());
    ASSERT_TRUE(PutStream(messages.get(), "0002_P_Input", "answer"));
  }
  EXPECT_EQ(ChildReadsRecorded(path, "Messages", "0002_P_Input"), "answer");
  // The manager goes on working after the reader.
  HandlerRef messages(manager->OpenMessageStorage());
  EXPECT_TRUE(PutStream(messages.get(), "0003_P_Input", "later"));
}

TEST_F(RecordManager, AFileThatIsNotARecordingOpensNothingAndIsLeftAlone) {
  const std::string text = "plain text, not a storage\n";
  ASSERT_TRUE(VelWriteWholeFile(path, text));
  ASSERT_EQ(SetPath(), S_OK);
  VelReportCapture reports;
  EXPECT_EQ(HandlerRef(manager->OpenMessageStorage()), nullptr);
  EXPECT_EQ(HandlerRef(manager->OpenLocalVaultStorage(VEL_STG_READWRITE)), nullptr);
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(VelReadWholeFile(path), text);
}

// Handlers handed out live on after the manager: those on the two storages
// it kept (the record storage, "LocalVault") fail with a report; those on
// "Messages" and "LocalSave" hold their own storages and go on.
TEST_F(RecordManager, HandlersUsedAfterTheManagerIsGoneFailWithAReport) {
  ASSERT_EQ(SetPath(), S_OK);
  HandlerRef record(manager->_OpenRecordStorage());
  HandlerRef vault(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
  HandlerRef messages(manager->OpenMessageStorage());
  ASSERT_TRUE(record && vault && messages);
  ASSERT_TRUE(PutStream(vault.get(), "before", "kept"));
  manager.reset();

  VelReportCapture reports;
  for (VelOmyStorageHandler* closed : {record.get(), vault.get()}) {
    const size_t before = reports.Count();
    EXPECT_EQ(StreamRef(closed->OpenStream("after", VEL_STG_READWRITE)), nullptr);
    EXPECT_EQ(HandlerRef(closed->OpenStorage("Sub", VEL_STG_READWRITE, 1)), nullptr);
    EXPECT_EQ(closed->HasStream("before"), 0);
    STATSTG element;
    EXPECT_NE(closed->GetStorage()->EnumElements(element, 1), 0);
    EXPECT_EQ(reports.Count(), before + 4);
  }
  EXPECT_TRUE(PutStream(messages.get(), "0001_P_Output", "still recording"));
  messages.reset();
  record.reset();
  vault.reset();
  EXPECT_EQ(ReadRecorded(path, "Messages", "0001_P_Output"), "still recording");
  EXPECT_EQ(ReadRecorded(path, "LocalVault", "before"), "kept");
  EXPECT_EQ(ReadRecorded(path, "LocalVault", "after"), "<none>");
}

TEST_F(RecordManager, AVaultClosedByACallerNeverLeavesTheManagerOnFreedMemory) {
  ASSERT_EQ(SetPath(), S_OK);
  {
    HandlerRef vault(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
    ASSERT_NE(vault, nullptr);
    vault->GetStorage()->Close(0);
  }
  VelReportCapture reports;
  HandlerRef again(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(StreamRef(again->OpenStream("x", VEL_STG_READWRITE)), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
}

// A copy takes the path and opens storages of its own: each manager closes
// only what it opened, and either may go first.
TEST_F(RecordManager, ACopyOpensStoragesOfItsOwn) {
  ASSERT_EQ(SetPath(), S_OK);
  HandlerRef sourceVault(manager->OpenLocalVaultStorage(VEL_STG_READWRITE));
  ASSERT_TRUE(PutStream(sourceVault.get(), "from source", "1"));
  sourceVault.reset();

  ManagerRef copy(new TestRecordManager(*manager));
  VelUnicodeString cache;
  EXPECT_EQ(copy->GetPathToCache(cache), S_OK);
  EXPECT_EQ(cache.GetUTF8(), folder.File("Cache"));
  manager.reset();  // closes the source's storages only

  HandlerRef vault(copy->OpenLocalVaultStorage(VEL_STG_READWRITE));
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(GetStream(vault.get(), "from source"), "1");
  EXPECT_TRUE(PutStream(vault.get(), "from copy", "2"));
  vault.reset();
  copy.reset();
  EXPECT_EQ(ReadRecorded(path, "LocalVault", "from copy"), "2");

  // Assignment takes the path and keeps the storages already open.
  ManagerRef a(new TestRecordManager()), b(new TestRecordManager());
  const std::string other = folder.File("other.vst");
  ASSERT_TRUE(VelWriteWholeFile(other, ""));
  ASSERT_EQ(a->SetPathToRecordData(path.c_str()), S_OK);
  ASSERT_EQ(b->SetPathToRecordData(other.c_str()), S_OK);
  HandlerRef bVault(b->OpenLocalVaultStorage(VEL_STG_READWRITE));
  *b = *a;
  a.reset();
  EXPECT_TRUE(PutStream(bVault.get(), "after assignment", "3"));
  bVault.reset();
  b.reset();
  EXPECT_EQ(ReadRecorded(other, "LocalVault", "after assignment"), "3");
}

TEST_F(RecordManager, TellsFoldersFromFiles) {
  const std::string missing = folder.File("missing");
  const struct {
    const char* what;
    std::string path;
    unsigned char folder;
    size_t reports;
  } cases[] = {
      {"folder", folder.Path(), 1, 0},
      {"file", path, 0, 0},
      {"missing", missing, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VelReportCapture reports;
    EXPECT_EQ(manager->_IsADirectory(c.path.c_str()), c.folder);
    ASSERT_EQ(reports.Count(), c.reports);
    if (c.reports) {
      EXPECT_EQ(reports.reports[0].message, "Unable to retrieve file infos from the given path");
    }
  }
}

TEST_F(RecordManager, CarriesTheOfflineDataAccess) {
  VelIOmyOfflineDataAccess* access = VelQuery<VelIOmyOfflineDataAccess>(manager.get());
  ASSERT_NE(access, nullptr);
  EXPECT_STREQ(access->IsA(), "VelOmyDefaultOfflineDataAccess");
  EXPECT_EQ(access->HasData("nothing"), S_FALSE);
  access->Release();
}

}  // namespace
