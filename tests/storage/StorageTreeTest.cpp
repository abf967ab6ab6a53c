// The storage tree on a real file: sub-storages and streams by name, the
// enumeration order, stream sharing, write-back and reopening, the closing
// flag, and a second process reading while a writer works.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "VelOmyStorageHandler.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

TEST(StorageTree, ElementsEnumerateInTheOrderTheyWereMade) {
  VelTestFolder folder;
  std::string path = folder.File("tree.stg");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    // Names chosen so that neither alphabetical nor length order is the making order.
    WriteStream(root.get(), "zeta", "z");
    HandlerRef messages(root->OpenStorage("Messages", 2, 1));
    ASSERT_TRUE(messages);
    WriteStream(root.get(), "alpha", "a");
    HandlerRef save(root->OpenStorage("LocalSave", 2, 1));
    ASSERT_TRUE(save);
    WriteStream(messages.get(), "0007_P_Output", "query");
    WriteStream(messages.get(), "0001_P_Input", "answer");
    WriteStream(save.get(), "x", "inner");
  }
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  std::vector<std::pair<std::u16string, uint32_t>> expected = {
      {u"zeta", STGTY_STREAM}, {u"Messages", STGTY_STORAGE}, {u"alpha", STGTY_STREAM}, {u"LocalSave", STGTY_STORAGE}};
  EXPECT_EQ(Enumerate(root->GetStorage()), expected);
  // The position is the storage's: a second pass without restart finds nothing...
  STATSTG element;
  EXPECT_NE(root->GetStorage()->EnumElements(element, 0), 0);
  // ...and a restart starts again from the first.
  ASSERT_EQ(root->GetStorage()->EnumElements(element, 1), 0);
  EXPECT_EQ(element.name, u"zeta");
  EXPECT_EQ(element.pwcsName()[4], u'\0');
  EXPECT_EQ(element.cbSize, 1u);

  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages);
  std::vector<std::pair<std::u16string, uint32_t>> inner = {{u"0007_P_Output", STGTY_STREAM},
                                                            {u"0001_P_Input", STGTY_STREAM}};
  EXPECT_EQ(Enumerate(messages->GetStorage()), inner);
  EXPECT_EQ(ReadStream(messages.get(), "0007_P_Output"), "query");
  EXPECT_TRUE(messages->HasStream("0001_P_Input"));
  EXPECT_FALSE(messages->HasStream("0002_P_Input"));
  EXPECT_FALSE(root->HasStream("Messages"));  // a storage, not a stream
}

TEST(StorageTree, HandlersOnOneStreamShareItsBytes) {
  VelTestFolder folder;
  HandlerRef root(new VelOmyStorageHandler(folder.File("s.stg"), VEL_STG_RECORD_DATA, 1));
  StreamRef a(root->OpenStream("shared", 2));
  StreamRef b(root->OpenStream("shared", 2));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetStream(), b->GetStream());
  ASSERT_EQ(a->GetStream()->Write("hello", 5, nullptr), S_OK);
  char buffer[8] = {};
  uint32_t read = 0;
  EXPECT_EQ(b->Read(buffer, 5, &read), S_FALSE);  // same position: at the end
  ASSERT_EQ(b->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(b->Read(buffer, 5, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "hello");
  // A handler on another sub-storage's stream of the same name is another stream.
  HandlerRef sub(root->OpenStorage("sub", 2, 1));
  StreamRef c(sub->OpenStream("shared", 2));
  ASSERT_TRUE(c);
  EXPECT_NE(c->GetStream(), a->GetStream());
}

TEST(StorageTree, ReopeningAClosedFileShowsItsData) {
  VelTestFolder folder;
  std::string path = folder.File("r.stg");
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    WriteStream(root.get(), "big", big);
    WriteStream(root.get(), "empty", "");
  }
  // Closed: the journal is checkpointed into the one file.
  EXPECT_NE(access((path + "-wal").c_str(), F_OK), 0);
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  EXPECT_EQ(ReadStream(root.get(), "big"), big);
  EXPECT_TRUE(root->HasStream("empty"));
  EXPECT_EQ(ReadStream(root.get(), "empty"), "");
  // Appending to a reopened stream keeps what was there.
  {
    StreamRef s(root->OpenStream("empty", 2));
    ASSERT_EQ(s->GetStream()->Seek(0, VEL_STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(s->GetStream()->Write("more", 4, nullptr), S_OK);
  }
  EXPECT_EQ(ReadStream(root.get(), "empty"), "more");
}

TEST(StorageTree, RecordDataModeMakesTheStorageInANewOrEmptyFile) {
  VelTestFolder folder;
  std::string empty = folder.File("empty.stg");
  ASSERT_TRUE(VelWriteWholeFile(empty, ""));
  for (const std::string& path : {empty, folder.File("new.stg")}) {
    {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      ASSERT_NE(root->GetStorage(), nullptr) << path;
      WriteStream(root.get(), "first", "1");
    }
    HandlerRef again(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    EXPECT_EQ(ReadStream(again.get(), "first"), "1") << path;
  }
}

TEST(StorageTree, ReadModeMakesNothingAndWritesNothing) {
  VelTestFolder folder;
  std::string path = folder.File("ro.stg");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    WriteStream(root.get(), "kept", "bytes");
  }
  VelReportCapture reports;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  EXPECT_EQ(root->OpenStream("missing", VEL_STG_READ), nullptr);
  EXPECT_EQ(root->OpenStorage("missing", VEL_STG_READ, 1), nullptr);
  StreamRef s(root->OpenStream("kept", VEL_STG_READ));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetStream()->Write("x", 1, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(StorageTree, ClosingFlagDecidesWhoClosesTheStorage) {
  VelTestFolder folder;
  HandlerRef root(new VelOmyStorageHandler(folder.File("c.stg"), VEL_STG_RECORD_DATA, 1));
  // Flag 0: the storage stays open after its handler goes; a new handler can use it.
  VelStorage* vault = nullptr;
  {
    HandlerRef h(root->OpenStorage("LocalVault", 2, 0));
    ASSERT_TRUE(h);
    vault = h->GetStorage();
    WriteStream(h.get(), "v", "1");
  }
  {
    HandlerRef again(new VelOmyStorageHandler(root.get(), vault, 0));
    EXPECT_TRUE(again->HasStream("v"));
  }
  EXPECT_EQ(vault->Close(0), S_OK);
  // Flag 1 on a storage: the handler closes it; a handler still on it sees it closed.
  HandlerRef keeper(root->OpenStorage("Messages", 2, 0));
  VelStorage* messages = keeper->GetStorage();
  {
    HandlerRef closer(new VelOmyStorageHandler(root.get(), messages, 1));
  }
  VelReportCapture reports;
  EXPECT_EQ(keeper->OpenStream("after", 2), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST(StorageTree, NamesAreDataNeverSql) {
  VelTestFolder folder;
  std::string path = folder.File("n.stg");
  const char* names[] = {"a'); DROP TABLE element; --", "\"quoted\"", "with/slash", "ünïcødé ストリーム", "%s%n"};
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    for (const char* name : names) WriteStream(root.get(), name, name);
  }
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  for (const char* name : names) EXPECT_EQ(ReadStream(root.get(), name), name) << name;
  EXPECT_EQ(Enumerate(root->GetStorage()).size(), 5u);
  EXPECT_EQ(Enumerate(root->GetStorage())[3].first, u"ünïcødé ストリーム");

  VelReportCapture reports;
  EXPECT_EQ(root->OpenStream("", 2), nullptr);
  EXPECT_EQ(root->OpenStream(std::string("a\0b", 3), 2), nullptr);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST(StorageTree, ASecondProcessReadsWhatWasWrittenBack) {
  VelTestFolder folder;
  std::string path = folder.File("p.stg");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  StreamRef held(root->OpenStream("held", 2));
  ASSERT_EQ(held->GetStream()->Write("not yet", 7, nullptr), S_OK);
  {
    StreamRef a(root->OpenStream("released", 2));
    StreamRef b(root->OpenStream("released", 2));
    ASSERT_EQ(a->GetStream()->Write("done", 4, nullptr), S_OK);
    a.reset();  // b still holds it: nothing written back yet
    EXPECT_EQ(ChildReads(path, "released"), "");
  }
  // Released by its last handler: written back, visible to another process
  // while this one keeps the file open for writing.
  EXPECT_EQ(ChildReads(path, "released"), "done");
  EXPECT_EQ(ChildReads(path, "held"), "");
  ASSERT_EQ(held->GetStream()->Commit(), S_OK);
  EXPECT_EQ(ChildReads(path, "held"), "not yet");
}

}  // namespace

namespace {

// New streams get their rows when first written back, in the order they
// were made, and several streams of one file can be written back together.
TEST(StorageTree, NewStreamsKeepTheirOrderWhateverOrderTheyAreWrittenBack) {
  VelTestFolder folder;
  std::string path = folder.File("order.stg");
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  StreamRef first(root->OpenStream("first", 2));
  StreamRef second(root->OpenStream("second", 2));
  StreamRef third(root->OpenStream("third", 2));
  ASSERT_TRUE(first && second && third);
  EXPECT_TRUE(root->HasStream("second"));  // known before any write-back
  ASSERT_EQ(third->GetStream()->Write("3", 1, nullptr), S_OK);
  third.reset();  // written back first
  // Another process already sees the streams made before it, empty.
  EXPECT_EQ(ChildReads(path, "third"), "3");
  EXPECT_EQ(ChildReads(path, "first"), "");
  ASSERT_EQ(second->GetStream()->Write("2", 1, nullptr), S_OK);
  ASSERT_EQ(first->GetStream()->Write("1", 1, nullptr), S_OK);
  VelOmyStreamHandler* both[] = {second.get(), nullptr, first.get()};
  EXPECT_EQ(VelOmyStreamHandler::CommitStreams(both, 3), S_OK);
  EXPECT_FALSE(first->GetStream()->IsDirty());
  EXPECT_EQ(ChildReads(path, "first"), "1");
  EXPECT_EQ(ChildReads(path, "second"), "2");
  first.reset();
  second.reset();
  std::vector<std::pair<std::u16string, uint32_t>> expected = {
      {u"first", STGTY_STREAM}, {u"second", STGTY_STREAM}, {u"third", STGTY_STREAM}};
  EXPECT_EQ(Enumerate(root->GetStorage()), expected);
}

TEST(StorageTree, StreamsMadeButNeverWrittenAreKept) {
  VelTestFolder folder;
  std::string path = folder.File("empty.stg");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    StreamRef made(root->OpenStream("made", 2));
    ASSERT_TRUE(made);
    HandlerRef sub(root->OpenStorage("sub", 2, 1));  // made after the stream
    ASSERT_TRUE(sub);
  }
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  std::vector<std::pair<std::u16string, uint32_t>> expected = {{u"made", STGTY_STREAM},
                                                               {u"sub", STGTY_STORAGE}};
  EXPECT_EQ(Enumerate(root->GetStorage()), expected);
  EXPECT_TRUE(root->HasStream("made"));
}

}  // namespace

namespace {

// Writes streams into the file at `path` from a child process, on a
// connection of its own, each written back as it is released; the child
// then ends without closing the file (as if killed): true when it could.
bool ChildWrites(const std::string& path, const std::vector<std::pair<std::string, std::string>>& streams) {
  pid_t pid = fork();
  if (pid == 0) {
    VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    bool ok = root->GetStorage() != nullptr;
    for (const auto& [name, bytes] : streams) ok = ok && WriteStream(root, name, bytes);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// New streams are looked up and written back in one transaction; another
// process that writes the file in between (a stream of its own, or the same
// name) must neither fail the write-back nor lose anything.
TEST(StorageTree, AnotherWriterBetweenLookupAndWriteBackLosesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> child;
    std::vector<std::pair<std::u16string, uint32_t>> order;
  };
  const Case cases[] = {
      {"nobody else", {}, {{u"mine", STGTY_STREAM}, {u"both", STGTY_STREAM}}},
      {"another stream",
       {{"theirs", "t"}},
       {{u"theirs", STGTY_STREAM}, {u"mine", STGTY_STREAM}, {u"both", STGTY_STREAM}}},
      {"the same name",
       {{"theirs", "t"}, {"both", "child"}},
       {{u"theirs", STGTY_STREAM}, {u"both", STGTY_STREAM}, {u"mine", STGTY_STREAM}}},
  };
  for (const Case& c : cases) {
    VelTestFolder folder;
    std::string path = folder.File("two.stg");
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    ASSERT_TRUE(WriteStream(root.get(), "before", "b"));
    StreamRef mine(root->OpenStream("mine", 2));
    StreamRef both(root->OpenStream("both", 2));
    ASSERT_TRUE(mine && both) << c.what;
    ASSERT_TRUE(ChildWrites(path, c.child)) << c.what;
    ASSERT_EQ(mine->GetStream()->Write("m", 1, nullptr), S_OK);
    ASSERT_EQ(both->GetStream()->Write("parent", 6, nullptr), S_OK);
    VelOmyStreamHandler* records[] = {both.get(), mine.get()};
    EXPECT_EQ(VelOmyStreamHandler::CommitStreams(records, 2), S_OK) << c.what;
    mine.reset();
    both.reset();
    EXPECT_EQ(ChildReads(path, "mine"), "m") << c.what;
    EXPECT_EQ(ChildReads(path, "both"), "parent") << c.what;
    for (const auto& [name, bytes] : c.child) {
      if (name != "both") {
        EXPECT_EQ(ChildReads(path, name), bytes) << c.what;
      }
    }
    auto order = c.order;
    order.insert(order.begin(), {u"before", STGTY_STREAM});
    EXPECT_EQ(Enumerate(root->GetStorage()), order) << c.what;
  }
}

}  // namespace
