// Files of every schema version this runtime has written stay readable and
// writable as they are: data/version1.stg was written by the first version
// (streams and storages made in an order unlike their names', interleaved
// across storages). Writing into such a file keeps its version and schema:
// it is never rewritten behind its user's back. New files get the current
// version, and list each storage's elements in the order made in every
// version, however the making of several storages' elements interleaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

std::string Fixture(const char* name) {
  std::string source = __FILE__;
  return source.substr(0, source.rfind('/')) + "/data/" + name;
}

// One element as listed: its path in the tree, its type and, for a stream, its bytes.
struct Listed {
  std::string path;
  uint32_t type;
  std::string bytes;
  bool operator==(const Listed& other) const {
    return path == other.path && type == other.type && bytes == other.bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Listed& e) {
  return out << e.path << " (" << e.type << ", " << e.bytes.size() << " bytes)";
}

// Every element under `storage`, depth first, each storage's elements in its listing order.
void ListTree(VelOmyStorageHandler* storage, const std::string& prefix, std::vector<Listed>* out) {
  for (const auto& [name16, type] : Enumerate(storage->GetStorage())) {
    VelUnicodeString name;
    name.BuildFromChar16(name16.c_str());
    const std::string path = prefix + name.GetUTF8();
    if (type == STGTY_STORAGE) {
      out->push_back({path, type, ""});
      HandlerRef sub(storage->OpenStorage(name, VEL_STG_READ, 1));
      ASSERT_TRUE(sub) << path;
      ListTree(sub.get(), path + "/", out);
    } else {
      out->push_back({path, type, ReadStream(storage, name.GetUTF8())});
    }
  }
}

// What data/version1.stg holds, in the order it was made.
std::vector<Listed> Version1Tree() {
  return {
      {"Messages", STGTY_STORAGE, ""},
      {"Messages/0002_P_Output", STGTY_STREAM, std::string(300, 'q')},
      {"Messages/0002_P_Input", STGTY_STREAM, std::string(5000, 'a')},
      {"Messages/0001_P_Output", STGTY_STREAM, ""},
      {"Messages/0001_P_Input", STGTY_STREAM, std::string(40, 'b')},
      {"LocalSave", STGTY_STORAGE, ""},
      {"LocalSave/zeta", STGTY_STREAM, "zeta bytes"},
      {"LocalSave/alpha", STGTY_STREAM, std::string(70, 'z')},
      {"LocalSave/inner", STGTY_STORAGE, ""},
      {"LocalSave/inner/deep", STGTY_STREAM, "deep bytes"},
      {"LocalVault", STGTY_STORAGE, ""},
      {"top", STGTY_STREAM, "top bytes"},
  };
}

// The schema version and the schema objects of the closed file at `path`.
struct Schema {
  int64_t version = -1;
  std::vector<std::string> objects;
};

Schema ReadSchema(const std::string& path) {
  Schema schema;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      schema.version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master ORDER BY name", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW)
        schema.objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return schema;
}

const std::vector<std::string> kVersion1Objects = {"element", "element_order", "sqlite_autoindex_element_1"};

struct OpenCase {
  const char* what;
  unsigned long mode;
  bool untouched;  // the file's bytes stay as they were (a writer turns its journal to WAL)
};

class StorageVersion1 : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StorageVersion1, IsReadInTheOrderItWasMade) {
  VelTestFolder folder;
  std::string path = folder.File("version1.stg");
  const std::string original = VelReadWholeFile(Fixture("version1.stg"));
  ASSERT_FALSE(original.empty());
  ASSERT_TRUE(VelWriteWholeFile(path, original));
  VelReportCapture reports;
  {
    HandlerRef root(new VelOmyStorageHandler(path, GetParam().mode, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    std::vector<Listed> tree;
    ListTree(root.get(), "", &tree);
    EXPECT_EQ(tree, Version1Tree());
  }
  EXPECT_EQ(reports.Count(), 0u);
  if (GetParam().untouched) {
    EXPECT_TRUE(VelReadWholeFile(path) == original);
  }
  Schema schema = ReadSchema(path);
  EXPECT_EQ(schema.version, 1);
  EXPECT_EQ(schema.objects, kVersion1Objects);
}

INSTANTIATE_TEST_SUITE_P(Opens, StorageVersion1,
                         ::testing::Values(OpenCase{"ForReading", VEL_STG_READ, true},
                                           OpenCase{"ForWriting", VEL_STG_READWRITE, false},
                                           OpenCase{"AsRecordData", VEL_STG_RECORD_DATA, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(StorageVersion1Writes, KeepTheFileInItsVersionAndItsOrder) {
  VelTestFolder folder;
  std::string path = folder.File("version1.stg");
  ASSERT_TRUE(VelWriteWholeFile(path, VelReadWholeFile(Fixture("version1.stg"))));
  VelReportCapture reports;
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    HandlerRef messages(root->OpenStorage("Messages", 2, 1));
    ASSERT_TRUE(messages);
    // A new exchange's records, written back together as the recorder does.
    StreamRef query(messages->OpenStream("0000_P_Output", 2));
    StreamRef answer(messages->OpenStream("0000_P_Input", 2));
    ASSERT_TRUE(query && answer);
    query->GetStream()->Write("new query", 9, nullptr);
    answer->GetStream()->Write("new answer", 10, nullptr);
    VelOmyStreamHandler* both[] = {query.get(), answer.get()};
    EXPECT_EQ(VelOmyStreamHandler::CommitStreams(both, 2), S_OK);
    // An old stream rewritten, a new storage made.
    WriteStream(messages.get(), "0002_P_Output", "rewritten");
    HandlerRef later(root->OpenStorage("Later", 2, 1));
    ASSERT_TRUE(later);
    WriteStream(later.get(), "one", "1");
  }
  EXPECT_EQ(reports.Count(), 0u);
  Schema schema = ReadSchema(path);
  EXPECT_EQ(schema.version, 1);
  EXPECT_EQ(schema.objects, kVersion1Objects);

  std::vector<Listed> expected = Version1Tree();
  expected[1].bytes = "rewritten";
  expected.insert(expected.begin() + 5, {{"Messages/0000_P_Output", STGTY_STREAM, "new query"},
                                         {"Messages/0000_P_Input", STGTY_STREAM, "new answer"}});
  expected.push_back({"Later", STGTY_STORAGE, ""});
  expected.push_back({"Later/one", STGTY_STREAM, "1"});
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  std::vector<Listed> tree;
  ListTree(root.get(), "", &tree);
  EXPECT_EQ(tree, expected);
}

const std::vector<std::string> kVersion2Objects = {"element", "sqlite_autoindex_element_1"};

TEST(StorageVersion2, IsWhatNewFilesGet) {
  VelTestFolder folder;
  std::string path = folder.File("new.stg");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    HandlerRef messages(root->OpenStorage("Messages", 2, 1));
    ASSERT_TRUE(messages);
    WriteStream(messages.get(), "0001_P_Output", "query");
  }
  Schema schema = ReadSchema(path);
  EXPECT_EQ(schema.version, 2);
  EXPECT_EQ(schema.objects, kVersion2Objects);
}

// Elements made one after another: a storage ("" for the root) and a
// stream name; storages named are made on first use.
struct Making {
  const char* what;
  std::vector<std::pair<std::string, std::string>> streams;
};

Making Interleaved(const char* what, int first, int between, int last) {
  Making m{what, {}};
  for (int i = 0; i < first; ++i) m.streams.push_back({"A", "a" + std::to_string(i)});
  for (int i = 0; i < between; ++i) m.streams.push_back({"B", "b" + std::to_string(999 - i)});
  for (int i = 0; i < last; ++i) m.streams.push_back({"A", "z" + std::to_string(last - i)});
  m.streams.push_back({"", "last"});
  return m;
}

const Making kMakings[] = {
    Interleaved("OneStorage", 60, 0, 0),
    Interleaved("NextDoor", 3, 1, 3),
    // The rest of A is further on than the rows read first.
    Interleaved("FarApart", 3, 100, 2),
    Interleaved("AfterALongGap", 1, 300, 40),
    {"Alternating", {{"A", "9"}, {"B", "8"}, {"A", "7"}, {"B", "6"}, {"", "5"}, {"A", "4"}, {"B", "3"}}},
};

struct OrderCase {
  Making making;
  bool version1;  // into a copy of data/version1.stg, else into a new file
};

class StorageOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StorageOrder, IsTheOrderMadeInEveryVersion) {
  const OrderCase& c = GetParam();
  VelTestFolder folder;
  std::string path = folder.File("order.stg");
  if (c.version1) {
    ASSERT_TRUE(VelWriteWholeFile(path, VelReadWholeFile(Fixture("version1.stg"))));
  }
  std::vector<std::string> storages;  // the new storages, in the order made
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    ASSERT_NE(root->GetStorage(), nullptr);
    std::vector<HandlerRef> open;
    for (const auto& [storage, name] : c.making.streams) {
      VelOmyStorageHandler* where = root.get();
      if (!storage.empty()) {
        size_t at = size_t(std::find(storages.begin(), storages.end(), storage) - storages.begin());
        if (at == storages.size()) {
          storages.push_back(storage);
          open.emplace_back(root->OpenStorage(storage, 2, 1));
          ASSERT_TRUE(open.back());
        }
        where = open[at].get();
      }
      ASSERT_TRUE(WriteStream(where, name, storage + "/" + name));
    }
  }
  // The old elements first; then the root's new elements in the order
  // made, each new storage's streams (in the order made) after its entry.
  std::vector<Listed> ordered = c.version1 ? Version1Tree() : std::vector<Listed>{};
  std::vector<std::string> listed;
  for (const auto& [storage, name] : c.making.streams) {
    if (storage.empty()) {
      ordered.push_back({name, STGTY_STREAM, "/" + name});
    } else if (std::find(listed.begin(), listed.end(), storage) == listed.end()) {
      listed.push_back(storage);
      ordered.push_back({storage, STGTY_STORAGE, ""});
      for (const auto& [in, inner] : c.making.streams)
        if (in == storage) ordered.push_back({storage + "/" + inner, STGTY_STREAM, storage + "/" + inner});
    }
  }
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  ASSERT_NE(root->GetStorage(), nullptr);
  std::vector<Listed> tree;
  ListTree(root.get(), "", &tree);
  EXPECT_EQ(tree, ordered);
  EXPECT_EQ(ReadSchema(path).version, c.version1 ? 1 : 2);
}

std::vector<OrderCase> OrderCases() {
  std::vector<OrderCase> cases;
  for (const Making& m : kMakings) {
    cases.push_back({m, false});
    cases.push_back({m, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Makings, StorageOrder, ::testing::ValuesIn(OrderCases()), [](const auto& info) {
  return std::string(info.param.making.what) + (info.param.version1 ? "IntoVersion1" : "IntoANewFile");
});

}  // namespace
