// Recordings read from their pages: a file cut anywhere gives back every
// stream whose rows lie wholly before the cut, under the storage it was in,
// with its bytes as written; nothing comes back that was not written; rows
// whose storage is lost go under "Recovered"; the journal beside a file is
// read; the element table is found by its schema entry wherever it lives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>

#include "DatabasePages.h"
#include "ElementScan.h"
#include "RecordingSalvage.h"
#include "StorageTree.h"
#include "ToolTestSupport.h"
#include "VelStorageRowCheck.h"

namespace {

// A stream read from the pages: where it is, its bytes, and the highest
// page it, or a storage above it, was read from.
struct Found {
  std::string bytes;
  uint32_t lastPage = 0;
};

// Every sound stream of a file, by path.
class Collect : public ElementScan::Sink {
 public:
  bool Row(const ElementRow& row) override {
    bool made = false;
    StorageTree::Node& holder = _tree.Holder(row.parent, &made);
    if (row.state != ElementRow::State::Sound) return true;
    const uint32_t above = holder.recovered ? 0 : _storagePage[holder.id];
    if (row.type == STGTY_STORAGE) {
      StorageTree::Node& node = _tree.Add(row.id, row.name, row.nameSize, holder);
      _storagePage[node.id] = std::max(above, row.lastPage);
      return true;
    }
    streams[holder.path + std::string(row.name, row.nameSize)] = {std::string(row.data, row.size),
                                                                  std::max(above, row.lastPage)};
    return true;
  }
  std::map<std::string, Found> streams;

 private:
  StorageTree _tree;
  std::map<int64_t, uint32_t> _storagePage;
};

std::map<std::string, Found> Scan(const std::string& file, const std::string& wal = std::string(),
                                  std::vector<UnreadPages>* unread = nullptr) {
  DatabasePages pages;
  std::string reason;
  Collect collect;
  if (FAILED(pages.OpenBytes(file.data(), file.size(), wal.empty() ? nullptr : wal.data(), wal.size(),
                             kStorageApplicationId, &reason)))
    return collect.streams;
  ElementScan scan(pages);
  scan.Run(collect);
  if (unread) *unread = scan.Unread();
  return collect.streams;
}

uint32_t PageSize(const std::string& file) {
  const uint32_t size = uint32_t(static_cast<unsigned char>(file[16])) << 8 | static_cast<unsigned char>(file[17]);
  return size == 1 ? 65536 : size;
}

// The whole file read from its pages is what the storage runtime reads.
void ExpectSameAsStorage(const std::string& path, const std::map<std::string, Found>& scanned) {
  const std::vector<NamedStream> stored = ReadRecording(path);
  size_t messages = 0;
  for (const NamedStream& s : stored) {
    auto found = scanned.find("Messages/" + s.name);
    ASSERT_TRUE(found != scanned.end()) << s.name;
    EXPECT_TRUE(found->second.bytes == s.bytes) << s.name;
    ++messages;
  }
  ASSERT_GT(messages, 0u);
}

// Cuts `file` at `cut` bytes: every stream whose pages (its own and those of
// the storages above it) end before the cut comes back as it was; every
// stream that comes back is as it was.
void ExpectCutGivesBack(const std::string& file, const std::map<std::string, Found>& whole, size_t cut) {
  const uint32_t pageSize = PageSize(file);
  const std::map<std::string, Found> got = Scan(file.substr(0, cut));
  for (const auto& [path, found] : whole) {
    auto back = got.find(path);
    if (uint64_t(found.lastPage) * pageSize <= cut) {
      ASSERT_TRUE(back != got.end()) << "cut at " << cut << ": " << path << " (last page " << found.lastPage << ")";
    }
    if (back != got.end()) {
      ASSERT_TRUE(back->second.bytes == found.bytes) << "cut at " << cut << ": " << path;
    }
  }
  for (const auto& [path, found] : got) {
    (void)found;
    ASSERT_TRUE(whole.count(path)) << "cut at " << cut << ": made up " << path;
  }
}

// A recording of `exchanges` exchanges, each a query and an answer, some
// with binaries past a page, and a "LocalSave" storage made part-way.
std::string MakeExchanges(VelTestFolder& folder, int exchanges, const char* name) {
  const std::string path = folder.File(name);
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  EXPECT_TRUE(messages != nullptr);
  VelOmyStorageHandler* save = nullptr;
  for (int n = 1; messages && n <= exchanges; ++n) {
    if (n == exchanges / 3) {
      save = root->OpenStorage("LocalSave", VEL_STG_READWRITE, 1);
      VelOmyStreamHandler* note = save ? save->OpenStream("note", VEL_STG_READWRITE) : nullptr;
      if (note) {
        note->GetStream()->Write("kept", 4, nullptr);
        note->Release();
      }
    }
    char stream[64];
    VelOmyStreamHandler* pair[2];
    for (int side = 0; side < 2; ++side) {
      std::snprintf(stream, sizeof stream, "%04d_P_%s", n, side ? "Input" : "Output");
      pair[side] = messages->OpenStream(stream, VEL_STG_READWRITE);
      const std::string bytes =
          RecordBytes().Int(n).String("scrKey=1").Binary(std::string(size_t(n % 7 == 0 ? 9000 : 40 + n % 300), char('a' + n % 26))).End();
      pair[side]->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
    }
    EXPECT_TRUE(SUCCEEDED(VelOmyStreamHandler::CommitStreams(pair, 2)));
    for (VelOmyStreamHandler* s : pair) s->Release();
  }
  if (save) save->Release();
  if (messages) messages->Release();
  root->Release();
  return path;
}

TEST(SalvageFromPages, ACutAtEveryByteOfTheDemoGivesBackWhatLiesBeforeIt) {
  VelTestFolder folder;
  const std::string path = folder.File("demo.vst");
  ASSERT_EQ(Brannock({"demo", path}).status, 0);
  const std::string file = VelReadWholeFile(path);
  const std::map<std::string, Found> whole = Scan(file);
  ExpectSameAsStorage(path, whole);
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    ExpectCutGivesBack(file, whole, cut);
    if (HasFatalFailure()) return;
  }
}

TEST(SalvageFromPages, RandomCutsOfAThousandExchangesGiveBackWhatLiesBeforeThem) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 1000, "large.vst");
  const std::string file = VelReadWholeFile(path);
  const std::map<std::string, Found> whole = Scan(file);
  ASSERT_EQ(whole.size(), 2001u);
  ExpectSameAsStorage(path, whole);
  std::mt19937 random(26);
  std::uniform_int_distribution<size_t> at(100, file.size());
  for (int n = 0; n < 200; ++n) {
    ExpectCutGivesBack(file, whole, at(random));
    if (HasFatalFailure()) return;
  }
}

// Every interior page of the table wiped in turn (zeros, as a failed write
// leaves a page): its rows come from the leaves found elsewhere, every
// stream comes back, and the page is named.
TEST(SalvageFromPages, AWipedInteriorPageLosesNoRow) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 1000, "r.vst");
  const std::string file = VelReadWholeFile(path);
  const std::map<std::string, Found> whole = Scan(file);
  const uint32_t pageSize = PageSize(file);
  int wiped = 0;
  for (uint32_t page = 2; page <= file.size() / pageSize; ++page) {
    const size_t at = size_t(page - 1) * pageSize;
    if (file[at] != 0x05) continue;  // a table interior page
    std::string damaged = file;
    std::fill(damaged.begin() + long(at), damaged.begin() + long(at + pageSize), '\0');
    std::vector<UnreadPages> unread;
    const std::map<std::string, Found> got = Scan(damaged, std::string(), &unread);
    ASSERT_EQ(got.size(), whole.size()) << "page " << page;
    for (const auto& [name, found] : whole) ASSERT_TRUE(got.at(name).bytes == found.bytes) << "page " << page;
    bool named = false;
    for (const UnreadPages& range : unread) named |= range.first <= page && page <= range.last;
    EXPECT_TRUE(named) << "page " << page;
    ++wiped;
  }
  EXPECT_GE(wiped, 1);
}

// The page size in the header damaged: found from the pages, named, and
// nothing lost.
TEST(SalvageFromPages, ADamagedPageSizeInTheHeaderIsFoundFromThePages) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 50, "r.vst");
  const std::string file = VelReadWholeFile(path);
  const std::map<std::string, Found> whole = Scan(file);
  for (const char* bytes : {"\x00\x00", "\x0f\xff", "\x30\x00"}) {
    std::string damaged = file;
    damaged[16] = bytes[0];
    damaged[17] = bytes[1];
    std::vector<UnreadPages> unread;
    const std::map<std::string, Found> got = Scan(damaged, std::string(), &unread);
    ASSERT_EQ(got.size(), whole.size());
    for (const auto& [name, found] : whole) ASSERT_TRUE(got.at(name).bytes == found.bytes) << name;
    ASSERT_FALSE(unread.empty());
    EXPECT_EQ(unread[0].first, 1u);
    EXPECT_STREQ(unread[0].reason, "a damaged page size in the header (found from the pages)");
  }
}

// A wiped overflow page costs the one stream whose bytes ran through it.
TEST(SalvageFromPages, AWipedOverflowPageCutsOneStream) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 30, "r.vst");
  std::string file = VelReadWholeFile(path);
  const std::map<std::string, Found> whole = Scan(file);
  const uint32_t pageSize = PageSize(file);
  // Exchange 7's binary of 9000 bytes runs over overflow pages: wipe the
  // page that holds the middle of its bytes.
  const std::string middle = std::string(200, char('a' + 7 % 26));
  const size_t at = file.find(middle, 4000 + 2 * pageSize);
  ASSERT_NE(at, std::string::npos);
  const size_t page = at / pageSize;
  std::fill(file.begin() + long(page * pageSize), file.begin() + long((page + 1) * pageSize), '\0');
  const std::map<std::string, Found> got = Scan(file);
  EXPECT_EQ(got.size(), whole.size() - 1);
  EXPECT_EQ(got.count("Messages/0007_P_Output") + got.count("Messages/0007_P_Input"), 1u);
}

TEST(SalvageFromPages, ACutFileIsSalvagedIntoANewRecordingInCreationOrder) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 300, "r.vst");
  const std::string file = VelReadWholeFile(path);
  const std::vector<NamedStream> original = ReadRecording(path);
  const uint32_t pageSize = PageSize(file);
  for (size_t cut : {file.size() / 2, file.size() / 2 + 1, file.size() - pageSize, file.size()}) {
    const std::string damaged = folder.File("cut" + std::to_string(cut) + ".vst");
    ASSERT_TRUE(VelWriteWholeFile(damaged, file.substr(0, cut)));
    const std::string out = damaged + ".out";
    std::vector<std::string> notes;
    const SalvageResult result = SalvageRecording(damaged, out, out, [&notes](const char* kind, const std::string& p,
                                                                      const std::string& why) {
      notes.push_back(std::string(kind) + " " + p + " " + why);
    });
    ASSERT_EQ(result.writeFailure, "") << cut;
    EXPECT_EQ(result.Complete(), cut == file.size()) << cut;
    EXPECT_TRUE(VelReadWholeFile(damaged) == file.substr(0, cut)) << "salvage changed the file";
    // What comes back is as it was, in the order it was made.
    const std::vector<NamedStream> back = ReadRecording(out);
    ASSERT_GT(back.size(), original.size() / 3) << cut;
    size_t next = 0;
    for (const NamedStream& s : back) {
      while (next < original.size() && original[next].name != s.name) ++next;
      ASSERT_LT(next, original.size()) << cut << ": " << s.name << " out of order or made up";
      ASSERT_TRUE(s.bytes == original[next].bytes) << cut << " " << s.name;
    }
    if (cut == file.size()) {
      EXPECT_EQ(back.size(), original.size());
    }
    EXPECT_EQ(Brannock({"verify", out}).status, 0) << cut;
  }
}

// Flips the first byte of `text` found in the element table's pages (after
// the schema page, before the indexes that repeat the names).
void FlipInTable(std::string& file, const std::string& text) {
  const size_t at = file.find(text, PageSize(file));
  ASSERT_NE(at, std::string::npos) << text;
  file[at] = char(file[at] ^ 0x20);
}

TEST(SalvageFromPages, RowsWhoseStorageIsLostGoUnderRecovered) {
  VelTestFolder folder;
  const std::string path = folder.File("r.vst");
  ASSERT_TRUE(MakeRecording(path, {{"0001_P_Output", RecordBytes().Int(1).End()}}, {{"note", "kept"}, {"more", "x"}}));
  std::string file = VelReadWholeFile(path);
  FlipInTable(file, "LocalSave");
  const std::string damaged = folder.File("damaged.vst");
  ASSERT_TRUE(VelWriteWholeFile(damaged, file));
  const std::string out = folder.File("out.vst");
  ToolRun run = Brannock({"salvage", damaged, out});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "lost  localSave/  its row fails its check\n"
            "moved  Recovered/3/  the storage that held it (element 3) is lost\n"
            "salvaged " + damaged + " into " + out + ": 3 streams whole, 0 cut, 1 lost; 2 of them under \"Recovered\"\n");
  // The two streams of the lost storage are in the copy, none dropped.
  VelOmyStorageHandler* root = new VelOmyStorageHandler(out, VEL_STG_READ, 1);
  VelOmyStorageHandler* recovered = root->OpenStorage("Recovered", VEL_STG_READ, 1);
  ASSERT_TRUE(recovered != nullptr);
  VelOmyStorageHandler* three = recovered->OpenStorage("3", VEL_STG_READ, 1);
  ASSERT_TRUE(three != nullptr);
  for (const char* name : {"note", "more"}) {
    VelOmyStreamHandler* s = three->OpenStream(name, VEL_STG_READ);
    ASSERT_TRUE(s != nullptr) << name;
    s->Release();
  }
  three->Release();
  recovered->Release();
  root->Release();

  run = Brannock({"verify", damaged});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("damaged  localSave/  damaged (the row of storage \"localSave\" fails its check)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("parent lost  Recovered/3/"), std::string::npos) << run.out;
}

TEST(SalvageFromPages, VerifyNamesThePagesItCannotReadAndWhatItFoundAnyway) {
  VelTestFolder folder;
  const std::string path = MakeExchanges(folder, 200, "r.vst");
  const std::string file = VelReadWholeFile(path);
  const uint32_t pageSize = PageSize(file);
  const size_t pages = file.size() / pageSize;
  const std::string cut = folder.File("cut.vst");
  ASSERT_TRUE(VelWriteWholeFile(cut, file.substr(0, (pages / 2) * pageSize + 10)));
  const std::string range = "pages " + std::to_string(pages / 2 + 1) + "-" + std::to_string(pages);
  ToolRun run = Brannock({"verify", cut});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("damaged  /  damaged (the file is cut short)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("unreadable  " + range + "  past the end of the file\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" streams found anyway\n"), std::string::npos) << run.out;
  run = Brannock({"verify", "--json", cut});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("{\"format\":1,\"file\":", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\"unreadable\":[{\"first\":" + std::to_string(pages / 2 + 1) + ",\"last\":" +
                         std::to_string(pages) + ",\"reason\":\"past the end of the file\"}]"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"sound\":false"), std::string::npos);
}

TEST(SalvageFromPages, TheJournalBesideAFileIsRead) {
  VelTestFolder folder;
  const std::string path = folder.File("live.vst");
  const std::string copy = folder.File("copy.vst");
  // A writer at work: its last streams are in the journal only; the copy
  // of both files is what a killed writer leaves.
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  ASSERT_TRUE(messages != nullptr);
  for (int n = 1; n <= 20; ++n) {
    VelOmyStreamHandler* s = messages->OpenStream("000" + std::to_string(n % 10) + "_P_Output" + std::to_string(n), VEL_STG_READWRITE);
    const std::string bytes = RecordBytes().Int(n).End();
    s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
    ASSERT_TRUE(SUCCEEDED(s->GetStream()->Commit()));
    s->Release();
  }
  const std::string wal = VelReadWholeFile(path + "-wal");
  ASSERT_FALSE(wal.empty());
  const std::string main = VelReadWholeFile(path);
  messages->Release();
  root->Release();
  const std::map<std::string, Found> withJournal = Scan(main, wal);
  EXPECT_EQ(withJournal.size(), 20u);
  EXPECT_EQ(withJournal.size(), ReadRecording(path).size());
  // Without it, only what was checkpointed before.
  EXPECT_LT(Scan(main).size(), 20u);
  // A journal cut inside a frame keeps the commits before it.
  const std::map<std::string, Found> cutJournal = Scan(main, wal.substr(0, wal.size() - 100));
  EXPECT_LT(cutJournal.size(), 20u);
  ASSERT_TRUE(VelWriteWholeFile(copy, main));
  ASSERT_TRUE(VelWriteWholeFile(copy + "-wal", wal));
  const SalvageResult result = SalvageRecording(copy, folder.File("out.vst"), "out", [](const char*, const std::string&, const std::string&) {});
  EXPECT_EQ(result.whole, 20u);
  EXPECT_TRUE(VelReadWholeFile(copy) == main) << "salvage changed the file";
  EXPECT_TRUE(VelReadWholeFile(copy + "-wal") == wal) << "salvage changed the journal";
}

// An element table made by hand wherever SQLite puts it, with the schema
// that keeps only the table (no order index): found by its schema entry.
TEST(SalvageFromPages, TheTableIsFoundByItsSchemaEntry) {
  VelTestFolder folder;
  const std::string path = folder.File("moved.vst");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA application_id=1112690251; CREATE TABLE before(x); "
                         "INSERT INTO before VALUES (randomblob(3000)); "
                         "CREATE TABLE element(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
                         "type INTEGER NOT NULL, crc INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(parent, name))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO element VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert, nullptr),
            SQLITE_OK);
  const struct {
    int64_t id, parent, type;
    std::string name, data;
  } rows[] = {{1, 0, 1, "Messages", ""}, {2, 1, 2, "0001_P_Output", RecordBytes().Int(7).End()},
              {3, 1, 2, "0001_P_Input", std::string(10000, 'z')}};
  for (const auto& r : rows) {
    sqlite3_bind_int64(insert, 1, r.id);
    sqlite3_bind_int64(insert, 2, r.parent);
    sqlite3_bind_text(insert, 3, r.name.data(), int(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 4, r.type);
    sqlite3_bind_int64(insert, 5, VelStorageRowCheck(r.parent, r.name.data(), r.name.size(), r.data.data(), r.data.size()));
    sqlite3_bind_blob(insert, 6, r.data.data(), int(r.data.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  const std::map<std::string, Found> got = Scan(VelReadWholeFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got.at("Messages/0001_P_Input").bytes == rows[2].data);
  EXPECT_TRUE(got.at("Messages/0001_P_Output").bytes == rows[1].data);
}

}  // namespace
