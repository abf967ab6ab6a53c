// verify and salvage over damaged files (cut, flipped, foreign, looping),
// which never change the file they read, and export then import, which
// gives back every stream byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>

#include "Base64.h"
#include "ToolTestSupport.h"

namespace {

// Builds thirteen streams: six Output and Input pairs and one last entry that is plain text under
// a name of another shape. Sizes and fill differ from pair to pair (i = 1 gives 300 bytes of 'b',
// i = 6 gives 1800 of 'g'), so bytes that land under the wrong name are noticed.
std::vector<NamedStream> GoodStreams() {
  std::vector<NamedStream> streams;
  for (int i = 1; i <= 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d_P_Output", i);
    streams.push_back({name, RecordBytes().Int(1).Int(1).String("scrKey=77").Binary(std::string(300 * i, char('a' + i))).End()});
    std::snprintf(name, sizeof name, "%04d_P_Input", i);
    streams.push_back({name, RecordBytes(i % 2 == 0).Int(i).Double(i / 3.0).String("answer").End()});
  }
  streams.push_back({"2024-03-05__14h07__09sec_audit.log", "Them=Perfo;Operation=Query\n"});
  return streams;
}

// Indexes streams by name for lookups. Should a name come twice the later bytes win, so the size
// of the map counts distinct names, not streams.
std::map<std::string, std::string> ByName(const std::vector<NamedStream>& streams) {
  std::map<std::string, std::string> all;
  for (const NamedStream& s : streams) all[s.name] = s.bytes;
  return all;
}

// One way to spoil a recording. `make` gets the good bytes when the case is run; a damage that
// replaces the whole file ignores them.
struct Damage {
  std::string what;
  std::function<std::string(const std::string& good)> make;  // the damaged file's bytes
};

// `good` is used here only to choose the offsets, so `make` must later be given the same bytes: a
// flip indexes them directly and needs its offset to be inside them.
std::vector<Damage> Damages(const std::string& good) {
  std::vector<Damage> all;
  // From an empty file to one that lacks only its last byte. The cuts at 50 and 100 fall inside
  // and right at the end of SQLite's 100-byte file header.
  for (size_t cut : {size_t(0), size_t(50), size_t(100), size_t(4096), good.size() / 2, good.size() - 1})
    all.push_back({"cut at " + std::to_string(cut), [cut](const std::string& g) { return g.substr(0, cut); }});
  // Dense over the header, sparse after it: 0, 7, ... 98, 105, then 1126, 2147, 3168, 4189. As
  // 1021 does not divide a power of two, the flips drift through the database pages instead of
  // hitting the same place in each.
  for (size_t at = 0; at < good.size(); at += at < 100 ? 7 : 1021)
    all.push_back({"flip at " + std::to_string(at), [at](const std::string& g) {
                     std::string d = g;
                     // The mask is not zero, so the byte is sure to change.
                     d[at] = char(d[at] ^ 0x5a);
                     return d;
                   }});
  all.push_back({"text", [](const std::string&) { return std::string(6000, 't'); }});
  all.push_back({"looping elements", [](const std::string&) {
                   return VelReadWholeFile(std::string(BRANNOCK_TEST_DATA) + "/../storage/data/element_order_loop.stg");
                 }});
  return all;
}

// Damaged storage files: each one classified (sound only when everything
// reads as it was written), none crashing the tool, the file never changed,
// and salvage keeping only bytes that were written.
TEST(BrannockDamagedFiles, VerifyAndSalvageClassifyEveryOne) {
  VelTestFolder folder;
  const std::string goodPath = folder.File("good.vst");
  const std::vector<NamedStream> streams = GoodStreams();
  ASSERT_TRUE(MakeRecording(goodPath, streams, {{"note", "kept"}}));
  const std::string good = VelReadWholeFile(goodPath);
  const std::map<std::string, std::string> original = ByName(streams);
  // Exported with the secrets shown, since a masked export would look the same even if the damage
  // had changed a key.
  const std::string goodExport = Brannock({"export", "--show-secrets", goodPath}).out;
  // An empty export here would let a failed export of a damaged file pass as equal below.
  ASSERT_FALSE(goodExport.empty());

  // Each file falls in one group by what verify does: status 0 is sound, status 1 with an error
  // message is refused, status 1 with nothing on standard error is read but has findings.
  int refused = 0, sound = 0, found = 0;
  const std::vector<Damage> damages = Damages(good);
  for (size_t n = 0; n < damages.size(); ++n) {
    const Damage& d = damages[n];
    const std::string path = folder.File("bad" + std::to_string(n) + ".vst");
    const std::string bytes = d.make(good);
    ASSERT_TRUE(VelWriteWholeFile(path, bytes));

    const ToolRun verify = Brannock({"verify", path});
    // Any other status, such as the 2 given for a refused output name, ends the whole test here.
    ASSERT_TRUE(verify.status == 0 || verify.status == 1) << d.what << " " << verify.status << verify.err;
    if (verify.status == 0) {
      ++sound;
      EXPECT_EQ(Brannock({"export", "--show-secrets", path}).out, goodExport) << d.what << ": read as sound, wrongly";
    } else if (!verify.err.empty()) {
      ++refused;
      // A refusal is a single line on standard error, with no partial results on standard output.
      EXPECT_EQ(VelCountLines(verify.err), 1u) << d.what << verify.err;
      EXPECT_EQ(verify.out, "") << d.what;
    } else {
      ++found;
      EXPECT_NE(verify.out.find(path + ": "), std::string::npos) << d.what << verify.out;
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(VelReadWholeFile(path) == bytes) << d.what << ": verify changed the file";

    // A fresh name for each case, because salvage refuses an output that exists.
    const std::string out = folder.File("salvaged" + std::to_string(n) + ".vst");
    const ToolRun salvage = Brannock({"salvage", path, out});
    ASSERT_TRUE(salvage.status == 0 || salvage.status == 1) << d.what << salvage.err;
    EXPECT_TRUE(VelReadWholeFile(path) == bytes) << d.what << ": salvage changed the file";
    if (salvage.status == 0) {
      // Nothing cut or lost: every stream came back (the damage was in
      // what SQLite keeps beside the rows).
      EXPECT_EQ(ReadRecording(out).size(), streams.size()) << d.what << ": salvage found everything whole";
    }
    // Salvage may rightly end with status 1 and still write a file, so the presence of the file,
    // not the status, decides which checks apply.
    if (access(out.c_str(), F_OK) == 0) {
      const ToolRun check = Brannock({"verify", out});
      // The status of this verify is not checked: a record that salvage cut has no end tag, which
      // verify reports with status 1.
      EXPECT_EQ(check.out.find("damaged"), std::string::npos) << d.what << check.out;
      for (const NamedStream& s : ReadRecording(out)) {
        auto was = original.find(s.name);
        ASSERT_TRUE(was != original.end()) << d.what << ": salvage made up " << s.name;
        // What was saved must be a prefix of what was written. compare() clamps to the length of
        // the original, so a saved stream longer than its original differs and fails too.
        EXPECT_EQ(was->second.compare(0, s.bytes.size(), s.bytes), 0) << d.what << ": " << s.name;
      }
    } else {
      EXPECT_EQ(salvage.status, 1) << d.what;
      EXPECT_EQ(VelCountLines(salvage.err), 1u) << d.what << salvage.err;
    }
  }
  // Guards against a run that proves little: some damages must be refused and some must get past
  // opening, or one of the branches above was never tried.
  EXPECT_GT(refused, 0);
  EXPECT_GT(sound + found, 0);
  std::printf("%zu damaged files: %d refused, %d with findings, %d sound\n", damages.size(), refused, found, sound);
}

// The file is a healthy SQLite database with a table of its own, so it is the contents that must
// be recognised as foreign, not any damage.
TEST(BrannockDamagedFiles, AForeignDatabaseIsRefused) {
  VelTestFolder folder;
  const std::string path = folder.File("foreign.vst");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the bytes are read, so that the test's own connection cannot change the file
  // afterwards.
  sqlite3_close(db);
  const std::string before = VelReadWholeFile(path);
  for (const char* command : {"verify", "salvage", "ls"}) {
    std::vector<std::string> arguments = {command, path};
    // Only salvage takes an output name; the check after the loop makes sure the refusal did not
    // create it.
    if (std::string(command) == "salvage") arguments.push_back(folder.File("out.vst"));
    const ToolRun run = Brannock(arguments);
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("another program"), std::string::npos) << run.err;
    EXPECT_EQ(VelCountLines(run.err), 1u);
  }
  EXPECT_NE(access(folder.File("out.vst").c_str(), F_OK), 0);
  EXPECT_TRUE(VelReadWholeFile(path) == before);
}

// A record damaged part-way keeps the items before the damage, cut (no
// end tag); everything else is copied byte for byte.
TEST(BrannockSalvage, KeepsTheItemsBeforeTheDamage) {
  VelTestFolder folder;
  const std::string path = folder.File("r.vst");
  // Open() leaves off the end tag, so these are exactly the bytes salvage should keep once the
  // broken item after them is dropped.
  const std::string cutRecord = RecordBytes().Int(1).String("kept").Open();
  // The broken item claims 65536 bytes (00 00 01 00, lowest byte first) and has none. Its length
  // is passed to std::string because the literal holds zero bytes and would otherwise stop after
  // the first byte. "Zjunk" fails at its first byte, 'Z' being 0x5a, while "tail" after an end tag
  // does not stop a stream from counting as whole.
  ASSERT_TRUE(MakeRecording(path, {{"0001_P_Output", RecordBytes().Int(5).End()},
                                   {"0001_P_Input", cutRecord + std::string("\x04\x00\x00\x01\x00", 5)},
                                   {"0002_P_Output", "Zjunk"},
                                   {"0002_P_Input", RecordBytes().Int(1).End() + "tail"}},
                            {{"note", "kept"}}));
  const std::string before = VelReadWholeFile(path);
  const std::string out = folder.File("out.vst");
  ToolRun run = Brannock({"salvage", path, out});
  EXPECT_EQ(run.status, 1) << run.err;
  // Five entries are accounted for: the note and two of the message streams whole, one cut, one
  // lost.
  EXPECT_EQ(run.out,
            "cut  Messages/0001_P_Input  kept 2 items before: a binary of 65536 bytes runs past the end (0 left) at "
            "offset 13\n"
            "lost  Messages/0002_P_Output  byte-order mark 0x5a is neither 'L' nor 'B'\n"
            "salvaged " + path + " into " + out + ": 3 streams whole, 1 cut, 1 lost\n");
  EXPECT_TRUE(VelReadWholeFile(path) == before);
  const std::map<std::string, std::string> saved = ByName(ReadRecording(out));
  // Two whole and one cut; the note is not among the streams ReadRecording returns. Asserted
  // first, as at() throws for a missing name.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.at("0001_P_Output"), RecordBytes().Int(5).End());
  EXPECT_EQ(saved.at("0001_P_Input"), cutRecord);
  EXPECT_EQ(saved.at("0002_P_Input"), RecordBytes().Int(1).End() + "tail");
  run = Brannock({"verify", out});
  // Salvage does not invent an end tag, so its own output still has a finding.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("no end tag  Messages/0001_P_Input"), std::string::npos) << run.out;
  // OUT is never overwritten.
  run = Brannock({"salvage", path, out});
  // Status 2 tells a refused output from the 1 that the same command gave above for damaged input.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("exists"), std::string::npos);
}

// Compares by position, so the order of the streams must match as well as names and bytes. Two
// empty recordings fail, or a pair that could not be read would pass as equal. A failed ASSERT
// leaves only this function; the calling test goes on.
void ExpectSameStreams(const std::string& a, const std::string& b) {
  const std::vector<NamedStream> x = ReadRecording(a), y = ReadRecording(b);
  ASSERT_EQ(x.size(), y.size());
  ASSERT_FALSE(x.empty());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].name, y[i].name);
    EXPECT_TRUE(x[i].bytes == y[i].bytes) << x[i].name;
  }
}

// Takes a demo recording and one with malformed streams through export and import. The malformed
// ones matter most: bytes that do not parse as a record must still come back exactly.
TEST(BrannockExport, ImportGivesBackEveryStreamByteForByte) {
  VelTestFolder folder;
  const std::string demo = folder.File("demo.vst");
  ASSERT_EQ(Brannock({"demo", demo}).status, 0);
  const std::string damaged = folder.File("damaged.vst");
  std::vector<NamedStream> streams = GoodStreams();
  // In turn: no end tag, a raw 0x09 where an item would begin, bytes after the end tag, an empty
  // stream, and two bytes under a name of no usual shape.
  streams.push_back({"0009_P_Output", RecordBytes().Int(1).Open()});
  streams.push_back({"0009_P_Input", RecordBytes().Raw("\x09").End()});
  streams.push_back({"0010_P_Output", RecordBytes().Int(1).End() + "tail"});
  streams.push_back({"0010_P_Input", ""});
  streams.push_back({"odd_name", "\x01\x02"});
  ASSERT_TRUE(MakeRecording(damaged, streams));
  for (const std::string& path : {demo, damaged}) {
    const std::string jsonl = path + ".jsonl", back = path + ".back.vst";
    // --show-secrets is needed for the round trip, since a masked value cannot be turned back into
    // the original.
    ASSERT_EQ(Brannock({"export", "--show-secrets", "-o", jsonl, path}).status, 0);
    const ToolRun run = Brannock({"import", jsonl, back});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectSameStreams(path, back);
  }
  // Without --show-secrets the keys are not in the export.
  const std::string masked = Brannock({"export", damaged}).out;
  EXPECT_EQ(masked.find("scrKey=77"), std::string::npos);
  // The key's name stays readable; only its value is replaced, and the item is marked as masked.
  EXPECT_NE(masked.find("\"value\":\"scrKey=****\""), std::string::npos);
  EXPECT_NE(masked.find("\"masked\":true"), std::string::npos);
}

// Long binaries go out as base64 a piece at a time, straight from the
// stream: whatever their length against the pieces, the line is the one an
// item written whole makes, and a long secret of a session header is masked.
TEST(BrannockExport, LongBinariesReadBackWhole) {
  VelTestFolder folder;
  const std::string path = folder.File("long.vst");
  std::vector<NamedStream> streams;
  int index = 0;
  // Lengths around 65536 that also cover each base64 ending: 65535 divides by 3 and needs no
  // padding, 65536 leaves one byte over, 65537 leaves two. 3 * 21846 is 65538, again without
  // padding, and one more leaves one over.
  for (size_t size : {size_t(65535), size_t(65536), size_t(65537), size_t(3 * 21846), size_t(3 * 21846 + 1),
                      size_t(200001)}) {
    std::string binary(size, '\0');
    // As 7 and 256 share no factor, every byte value occurs in each run of 256. Adding the size
    // shifts the start: a length of 65535 begins 255, 6, 13.
    for (size_t i = 0; i < size; ++i) binary[i] = char((i * 7 + size) % 256);
    char name[32];
    std::snprintf(name, sizeof name, "%04d_P_Input", ++index);
    // The short item after the long one shows that reading goes on at the right place once the
    // pieces are done.
    streams.push_back({name, RecordBytes().Int(size).Binary(binary).Binary("after").End()});
  }
  // A header (kind 1, two texts) whose second text is a long binary holding a key.
  streams.push_back({"0099_P_Output", RecordBytes().Int(1).Int(2).String("user=alice")
                                          .Binary("scrKey=77" + std::string(100000, 'k')).Binary(std::string(70000, 'b'))
                                          .End()});
  ASSERT_TRUE(MakeRecording(path, streams));
  const ToolRun shown = Brannock({"export", "--show-secrets", path});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string jsonl = folder.File("long.jsonl"), back = folder.File("back.vst");
  ASSERT_TRUE(VelWriteWholeFile(jsonl, shown.out));
  ASSERT_EQ(Brannock({"import", jsonl, back}).status, 0);
  ExpectSameStreams(path, back);
  const ToolRun masked = Brannock({"export", path});
  ASSERT_EQ(masked.status, 0) << masked.err;
  EXPECT_EQ(masked.out.find("scrKey=77"), std::string::npos);
  // The plain search above cannot find a key inside a binary, which is exported as base64, so the
  // encoded form is searched for too.
  EXPECT_EQ(masked.out.find(Base64Encode("scrKey=77" + std::string(100000, 'k'))), std::string::npos);
  // The whole 100002-byte value becomes four stars, so its length does not show either.
  EXPECT_NE(masked.out.find("{\"kind\":\"binary\",\"value\":\"" + Base64Encode("scrKey=****") + "\"}"), std::string::npos);
  // The other long binary of the same header holds no key and must go out unmasked.
  EXPECT_NE(masked.out.find(Base64Encode(std::string(70000, 'b'))), std::string::npos);
}

TEST(BrannockExport, ABadLineStopsTheImportAndLeavesNoFile) {
  VelTestFolder folder;
  const std::string good = "{\"name\":\"0001_P_Output\",\"items\":[{\"kind\":\"int\",\"value\":1}]}\n";
  const struct {
    std::string text;
    // The part of the message after the name of the input file.
    const char* error;
  } cases[] = {
      {good + "\n{\"name\":\"x\",\"items\":[{\"kind\":\"int\"}]}\n", ":3: item 1: an int without an integer value"},
      {good + good, ":2: the stream \"0001_P_Output\" comes twice"},
      {good + "not json\n", ":2: not JSON"},
      // Raw bytes and items at once could be read either way.
      {good + "{\"name\":\"0002_P_Input\",\"bytes\":\"TAIBAAAABQ==\",\"items\":[{\"kind\":\"int\",\"value\":2}]}\n",
       ":2: both \"bytes\" and \"items\": a stream has one or the other"},
  };
  for (const auto& c : cases) {
    // The names are reused, so an output left by one case would make the next fail with status 2.
    const std::string jsonl = folder.File("in.jsonl"), out = folder.File("out.vst");
    ASSERT_TRUE(VelWriteWholeFile(jsonl, c.text));
    const ToolRun run = Brannock({"import", jsonl, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "brannock: " + jsonl + c.error + "\n");
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.error;
    // SQLite keeps its write-ahead log beside the database under this suffix; it must be gone too.
    EXPECT_NE(access((out + "-wal").c_str(), F_OK), 0) << c.error;
  }
}

}  // namespace
