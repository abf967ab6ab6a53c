// The commands over several recordings at once (FILEs and folders, -j):
// stable order, every line naming its recording, a damaged file or one
// that is no recording told in its place while the others go on; a stream
// that does not open among sound ones; grep; the export of exchanges.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ToolTestSupport.h"
#include "VelCaseName.h"

namespace {

// A recording of `exchanges` exchanges of processor class `processor`,
// each query with a session header that carries a secret.
std::vector<NamedStream> Exchanges(const std::string& processor, int exchanges, const std::string& text) {
  std::vector<NamedStream> streams;
  for (int n = 1; n <= exchanges; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%04d_", n);
    // Each query has five items and each answer two, and the sums and item numbers expected below
    // rest on that. The exchange number ends the binary text, as in "SELECT 1", so a search can
    // pick out one query; the answer text has no number.
    streams.push_back({key + processor + "_Output", RecordBytes().Int(1).Int(2).String("user=alice")
                                                         .String("scrKey=4711").Binary(text + " " + std::to_string(n)).End()});
    streams.push_back({key + processor + "_Input", RecordBytes().Int(n).String("answer to " + text).End()});
  }
  return streams;
}

// Makes the stream `name` of `path` fail the storage's check: its CRC no longer matches its bytes.
void Damage(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The journal mode is set first so that the change lands in the database file itself, with no
  // write-ahead log left beside it.
  const std::string sql = "PRAGMA journal_mode=DELETE; UPDATE element SET crc = crc + 1 WHERE name = '" + name + "'";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // An UPDATE that matches no row still returns SQLITE_OK, so the count is what shows that the
  // name was right and one stream was damaged.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A line counts only once its newline is found: "a\nb\n" gives two lines, while the tail of
  // "a\nb" is dropped. Blank lines are kept as empty strings.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A folder of recordings: two sound ones, one with a stream that does not
// open, one file that is no recording, and one in a sub-folder; beside
// them files a walk leaves out.
class ManyRecordings : public testing::Test {
 protected:
  void SetUp() override {
    dir = folder.File("in");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(MakeRecording(dir + "/a.vst", Exchanges("QueryProcessor", 3, "SELECT parts")));
    ASSERT_TRUE(MakeRecording(dir + "/b.vst", Exchanges("ExpandProcessor", 2, "EXPAND bolt")));
    ASSERT_TRUE(MakeRecording(dir + "/c.vst", Exchanges("QueryProcessor", 2, "SELECT docs")));
    // The recording itself still opens; only the answer of its second exchange fails, which sets
    // it apart from d.vst below.
    Damage(dir + "/c.vst", "0002_QueryProcessor_Input");
    // The .vst name gets this file picked up by the walk, so its failure has to come from its
    // content.
    ASSERT_TRUE(VelWriteWholeFile(dir + "/d.vst", "not a recording at all"));
    ASSERT_TRUE(MakeRecording(dir + "/sub/e.vst", Exchanges("LogoutProcessor", 1, "LOGOUT")));
    ASSERT_TRUE(VelWriteWholeFile(dir + "/notes.txt", "left out: no .vst, no database"));
    ASSERT_TRUE(VelWriteWholeFile(dir + "/.hidden.vst", "left out: hidden"));
  }
  VelTestFolder folder;
  std::string dir;
};

TEST_F(ManyRecordings, AFolderIsReadInNameOrderWhateverTheJobs) {
  const std::string a = dir + "/a.vst", b = dir + "/b.vst", c = dir + "/c.vst", d = dir + "/d.vst";
  for (const char* command : {"ls", "stats", "export", "verify"}) {
    const ToolRun one = Brannock({command, "-j", "1", dir});
    const ToolRun many = Brannock({command, "-j", "4", dir});
    // Both c.vst's damaged stream and d.vst count as failures, yet the sound recordings are still
    // printed, so the status is 1 and the output is not empty.
    EXPECT_EQ(one.status, 1) << command << one.err;
    EXPECT_EQ(many.status, 1) << command;
    // Equal text whatever the number of jobs means that results are put out in name order, not in
    // the order in which they finish. It also lets the checks below look at one run only.
    EXPECT_EQ(one.out, many.out) << command;
    EXPECT_EQ(one.err, many.err) << command;
    EXPECT_EQ(one.out.find("sub/e.vst"), std::string::npos) << command << ": a sub-folder without --recursive";
    EXPECT_EQ(one.out.find("notes.txt"), std::string::npos) << command;
    EXPECT_EQ(one.out.find("hidden"), std::string::npos) << command;
    // The non-recording is told in its place on standard error, after c.vst's damage.
    EXPECT_EQ(Lines(one.err).back(), "brannock: " + d + ": not a storage (too short for a storage file)") << one.err;
    const size_t at = one.out.find(a), bt = one.out.find(b), ct = one.out.find(c);
    // npos is the largest size_t, so a missing a.vst or b.vst fails one of the comparisons by
    // itself. Only the last position, ct, needs its own check against npos.
    EXPECT_TRUE(at != std::string::npos && at < bt && bt < ct && ct != std::string::npos) << command << one.out;
  }
  // Every line of the text views names its recording.
  for (const char* command : {"ls", "stats", "verify"}) {
    const ToolRun run = Brannock({command, dir});
    // The sum line is the one kind that names no recording. Its count takes in d.vst although that
    // cannot be read: a, b, c and d make 4.
    for (const std::string& line : Lines(run.out))
      EXPECT_TRUE(line.empty() || line.rfind(dir + "/", 0) == 0 || line.rfind("all 4 recordings: ", 0) == 0)
          << command << ": " << line;
  }
  const ToolRun recursive = Brannock({"ls", "--recursive", dir});
  EXPECT_NE(recursive.out.find(dir + "/sub/e.vst: 0001_LogoutProcessor_Output"), std::string::npos) << recursive.out;
}

TEST_F(ManyRecordings, JsonGivesOneObjectPerRecordingAndTheSums) {
  // Files and a folder are mixed on purpose: the folder stands for the one recording in it, at its
  // place among the arguments.
  const ToolRun run = Brannock({"stats", "--json", dir + "/a.vst", dir + "/b.vst", dir + "/d.vst", dir + "/sub"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.out);
  // Four recordings and one object of sums. The assertion must stop the test here, since the
  // objects are indexed below.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  std::vector<nlohmann::json> objects;
  for (const std::string& line : lines) objects.push_back(nlohmann::json::parse(line));
  EXPECT_EQ(objects[0]["file"], dir + "/a.vst");
  EXPECT_EQ(objects[1]["file"], dir + "/b.vst");
  EXPECT_EQ(objects[2]["file"], dir + "/d.vst");
  // A recording that cannot be read still gets its object, with the reason in place of figures, so
  // the objects keep step with the arguments.
  EXPECT_TRUE(objects[2]["error"].is_string());
  EXPECT_EQ(objects[3]["file"], dir + "/sub/e.vst");
  const nlohmann::json& all = objects[4];
  EXPECT_EQ(all["format"], 1);
  // The count includes the unread one: 4 recordings of which 1 is unread, so the figures below
  // come from 3.
  EXPECT_EQ(all["recordings"], 4);
  EXPECT_EQ(all["unread"], 1);
  EXPECT_EQ(all["processor_classes"]["QueryProcessor"]["exchanges"], 3);
  EXPECT_EQ(all["processor_classes"]["ExpandProcessor"]["exchanges"], 2);
  EXPECT_EQ(all["processor_classes"]["LogoutProcessor"]["exchanges"], 1);
  EXPECT_EQ(all["total"]["exchanges"], 6);
  // Exchanges add up to 3 + 2 + 1 = 6, and each query has five items, which gives 30.
  EXPECT_EQ(all["total"]["query_items"], 6 * 5);

  const ToolRun ls = Brannock({"ls", "--json", dir});
  std::vector<std::string> files;
  for (const std::string& line : Lines(ls.out)) files.push_back(nlohmann::json::parse(line)["file"]);
  // With --json, d.vst appears on standard output too, in its place by name.
  EXPECT_EQ(files, (std::vector<std::string>{dir + "/a.vst", dir + "/b.vst", dir + "/c.vst", dir + "/d.vst"}));
  // Export lines name their recording when there are several.
  for (const std::string& line : Lines(Brannock({"export", dir + "/a.vst", dir + "/b.vst"}).out)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["format"], 1);
    EXPECT_TRUE(j["recording"] == dir + "/a.vst" || j["recording"] == dir + "/b.vst") << line;
  }
  EXPECT_EQ(Brannock({"stats", "--audit", dir + "/a.vst", dir + "/a.vst", dir + "/b.vst"}).status, 2);
}

// A stream that does not open, among sound ones: each command goes on past
// it, lists it with its reason, and exits 1 at the end.
struct DamagedCase {
  const char* what;
  std::vector<std::string> arguments;  // "FILE" is the recording
  std::string firstLine;               // of standard output ("" to skip)
  std::string told;                    // found in standard output
  std::string after;                   // shows that what comes after the damage was read
};

// The parameter is the whole case: the test below builds the same damaged recording for each row,
// so another command needs only another row.
class DamagedStream : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedStream, IsListedWithItsReasonAndTheOthersGoOn) {
  const DamagedCase& c = GetParam();
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // Three exchanges put the damage in the middle: sound streams come before 0002_P_Input and after
  // it, and the latter show that reading went on.
  ASSERT_TRUE(MakeRecording(file, Exchanges("P", 3, "SELECT")));
  Damage(file, "0002_P_Input");
  std::vector<std::string> arguments;
  // A placeholder is replaced only when it is the whole argument. The paths are not known until
  // the temporary folder exists, so the table cannot hold them.
  for (const std::string& a : c.arguments) arguments.push_back(a == "FILE" ? file : a == "OUT" ? folder.File("out") : a);
  const ToolRun run = Brannock(arguments);
  EXPECT_EQ(run.status, 1) << run.err;
  if (!c.firstLine.empty()) {
    EXPECT_EQ(FirstLine(run.out), c.firstLine);
  }
  // The report goes to the file given with -o, so its text is read from there; the other commands
  // print theirs.
  const std::string out = c.arguments[0] == std::string("report") ? VelReadWholeFile(folder.File("out")) : run.out;
  EXPECT_NE(out.find(c.told), std::string::npos) << out;
  EXPECT_NE(out.find(c.after), std::string::npos) << "what comes after it is missing: " << out;
  // One damaged stream gives exactly one line of complaint, and that line names the recording.
  EXPECT_EQ(VelCountLines(run.err), 1u) << run.err;
  EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
}

// Must stay above the table: objects of one source file are initialized in the order of their
// definitions, and the rows copy this text while they are built.
const std::string kReason = "damaged (the bytes of stream \"0002_P_Input\" fail their check)";
// The stats row shows what damage does to the sums. All three queries count: 3 * 52 = 156 bytes
// and 3 * 5 = 15 items. Only two answers do: 2 * 26 = 52 bytes and 2 * 2 = 4 items. The exchange
// itself still counts, so EXCHANGES stays 3. In ls the damaged stream keeps its size of 26 bytes,
// and the reason takes the place of the item count.
const DamagedCase kDamagedCases[] = {
    {"ls", {"ls", "FILE"}, "NAME           PROCESSOR  INDEX  TYPE    BYTES  ITEMS",
     "0002_P_Input   P              2  Input      26  " + kReason, "0003_P_Input   P              3  Input      26      2"},
    {"ls_json", {"ls", "--json", "FILE"}, "", "{\"name\":\"0002_P_Input\",\"kind\":\"answer\",\"bytes\":26,"
     "\"processor\":\"P\",\"index\":2,\"type\":\"Input\",\"damaged\":", "\"name\":\"0003_P_Input\""},
    {"export", {"export", "FILE"}, "", "\"name\":\"0002_P_Input\",\"kind\":\"answer\",\"processor\":\"P\",\"index\":2,"
     "\"type\":\"Input\",\"damaged\":", "\"name\":\"0003_P_Input\""},
    {"export_exchanges", {"export", "--exchanges", "FILE"}, "", "\"answer_state\":\"damaged\",\"answer_problem\":",
     "\"exchange\":\"0003_P\""},
    {"stats", {"stats", "FILE"}, "PROCESSOR  EXCHANGES  QUERY BYTES  QUERY ITEMS  ANSWER BYTES  ANSWER ITEMS  CRUNCHED",
     "0002_P_Input  " + kReason, "P                  3          156           15            52             4"},
    {"stats_json", {"stats", "--json", "FILE"}, "", "\"damaged_streams\":[{\"name\":\"0002_P_Input\",\"damaged\":",
     "\"answer_items\":4"},
    {"report", {"report", "FILE", "-o", "OUT"}, "", "<code>0002_P_Input</code></a> the stream cannot be opened: ",
     "id=\"x3\""},
};

// The last argument gives gtest the name of each case; gtest needs these names to be unique within
// the suite.
INSTANTIATE_TEST_SUITE_P(Commands, DamagedStream, testing::ValuesIn(kDamagedCases), VelCaseName());

TEST(DamagedStreamReason, ShowsInTheItemsColumn) {
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // Two exchanges, so the damaged answer is the last of four streams, unlike in the cases above.
  ASSERT_TRUE(MakeRecording(file, Exchanges("P", 2, "SELECT")));
  Damage(file, "0002_P_Input");
  const ToolRun run = Brannock({"ls", file});
  EXPECT_NE(run.out.find("0002_P_Input   P              2  Input      26  " + kReason + "\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("4 message streams, 1 damaged\n"), std::string::npos) << run.out;
  const nlohmann::json j = nlohmann::json::parse(Brannock({"ls", "--json", file}).out);
  // Index 3 holds because the list keeps the order in which the streams were stored. Sorted by
  // name, 0002_P_Input would come before 0002_P_Output and stand at 2.
  EXPECT_EQ(j["streams"][3]["damaged"], kReason);
  // The count is left out rather than given as 0, so a reader can tell an unreadable record from
  // an empty one.
  EXPECT_FALSE(j["streams"][3].contains("items"));
}

// grep: what matches, what is masked, the exit statuses of grep(1).
struct GrepCase {
  const char* what;
  std::vector<std::string> options;
  int status;
  std::string out;  // FILE stands for the recording
};

class Grep : public testing::TestWithParam<GrepCase> {};

TEST_P(Grep, FindsTheItemsThatHoldTheText) {
  const GrepCase& c = GetParam();
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  std::vector<NamedStream> streams = Exchanges("QueryProcessor", 2, "SELECT name FROM part");
  // Puts 0009 in place of the first four characters, so 0001_ExpandProcessor_Output becomes
  // 0009_ExpandProcessor_Output and the index is not shared with a QueryProcessor exchange. The
  // contents are not touched: the query text still ends in 1.
  for (const NamedStream& s : Exchanges("ExpandProcessor", 1, "expand Part")) streams.push_back({"0009" + s.name.substr(4), s.bytes});
  ASSERT_TRUE(MakeRecording(file, streams));
  std::vector<std::string> arguments = {"grep"};
  for (const std::string& o : c.options) arguments.push_back(o);
  // The recording comes last, after the options and the text to look for.
  arguments.push_back(file);
  const ToolRun run = Brannock(arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  std::string expected = c.out;
  // Runs until no placeholder is left, since one expected text can name the recording on several
  // lines, as in query_and_answer.
  for (size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, file);
  EXPECT_EQ(run.out, expected);
}

// Matching runs on the masked text: 4711 finds nothing without --show-secrets, while scrKey is
// found and printed as scrKey=****. The count for SELECT is 4 because both queries and both
// answers of QueryProcessor hold it, and -c prints 0 even when the status is 1. Items are numbered
// from 1 and offsets from 0: in "SELECT name FROM part 2" the match "part 2" begins at offset 17.
// The answers end without a number, so "PART 1" with -i finds queries only.
const GrepCase kGrepCases[] = {
    {"plain_text", {"FROM part 2"}, 0, "FILE:0002_QueryProcessor_Output:5: SELECT name FROM part 2\n"},
    {"query_and_answer", {"expand"}, 0,
     "FILE:0009_ExpandProcessor_Output:5: expand Part 1\nFILE:0009_ExpandProcessor_Input:2: answer to expand Part\n"},
    {"answer_only", {"--answer-only", "expand"}, 0, "FILE:0009_ExpandProcessor_Input:2: answer to expand Part\n"},
    {"query_only", {"--query-only", "answer"}, 1, ""},
    {"ignore_case", {"-i", "PART 1"}, 0,
     "FILE:0001_QueryProcessor_Output:5: SELECT name FROM part 1\nFILE:0009_ExpandProcessor_Output:5: expand Part 1\n"},
    {"case_matters", {"PART"}, 1, ""},
    {"extended", {"-E", "^SELECT .* [2-9]$"}, 0, "FILE:0002_QueryProcessor_Output:5: SELECT name FROM part 2\n"},
    {"processor", {"--processor", "ExpandProcessor", "-E", "[Pp]art"}, 0,
     "FILE:0009_ExpandProcessor_Output:5: expand Part 1\nFILE:0009_ExpandProcessor_Input:2: answer to expand Part\n"},
    {"count", {"-c", "SELECT"}, 0, "FILE:4\n"},
    {"files_with_matches", {"-l", "SELECT"}, 0, "FILE\n"},
    {"nothing", {"DELETE"}, 1, ""},
    {"no_count_when_nothing", {"-c", "DELETE"}, 1, "FILE:0\n"},
    {"secret_masked", {"4711"}, 1, ""},
    {"secret_pattern_masked", {"-E", "scrKey=[0-9]+"}, 1, ""},
    {"mask_shown", {"--query-only", "--processor", "ExpandProcessor", "scrKey"}, 0,
     "FILE:0009_ExpandProcessor_Output:4: scrKey=****\n"},
    {"secret_shown", {"--show-secrets", "--processor", "ExpandProcessor", "4711"}, 0,
     "FILE:0009_ExpandProcessor_Output:4: scrKey=4711\n"},
    {"json", {"--json", "part 2"}, 0,
     "{\"format\":1,\"recording\":\"FILE\",\"exchange\":\"0002_QueryProcessor\",\"processor\":\"QueryProcessor\","
     "\"index\":2,\"side\":\"query\",\"stream\":\"0002_QueryProcessor_Output\",\"item\":5,\"kind\":\"binary\","
     "\"offset\":17,\"text\":\"SELECT name FROM part 2\"}\n"},
    {"bad_expression", {"-E", "("}, 2, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Grep, testing::ValuesIn(kGrepCases), VelCaseName());

TEST(GrepAround, ShowsTheTextAroundTheMatchEscaped) {
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // The b's are added as a string of their own. Written inside the literal, a b after \x1b would
  // be read as one more hex digit.
  const std::string long_ = std::string(100, 'a') + "NEEDLE\n\x1b" + std::string(100, 'b');
  ASSERT_TRUE(MakeRecording(file, {{"0001_P_Output", RecordBytes().Binary(long_).End()}}));
  // The missing recording comes second, so the run has both a match to print and a failure to
  // report.
  const ToolRun run = Brannock({"grep", "NEEDLE", file, folder.File("missing.vst")});
  EXPECT_EQ(run.status, 2);  // a recording that cannot be read is an error, whatever matched
  // Up to 32 bytes are shown on each side of the match, counted before escaping: the newline and
  // the \x1b byte take two of those after it, which leaves 30 b's. The dots mark text cut off at
  // either end.
  EXPECT_EQ(run.out, file + ":0001_P_Output:1: ..." + std::string(32, 'a') + "NEEDLE\\n\\x1b" + std::string(30, 'b') +
                         "...\n");
  EXPECT_EQ(VelCountLines(run.err), 1u) << run.err;
}

// One line per exchange, for engines: every field of a sound exchange.
TEST(ExportExchanges, OneLinePerExchangeWithItsSides) {
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // The three streams cover a sound query with a secret, an answer left without its end tag by
  // Open, and a query with neither an index nor an answer.
  ASSERT_TRUE(MakeRecording(file, {{"0001_P_Output", RecordBytes().Int(1).Int(1).String("scrKey=9").End()},
                                   {"0001_P_Input", RecordBytes().Int(7).Open()},
                                   {"LogoutProcessor_Output", RecordBytes().String("bye").End()}}));
  const ToolRun run = Brannock({"export", "--exchanges", file});
  // A record without an end tag does not fail the export, unlike a damaged stream, which gives
  // status 1.
  ASSERT_EQ(run.status, 0) << run.err;
  // The unfinished answer still gives the item that could be read, along with its state and the
  // offset where the record stops. For an exchange without an answer the four answer fields are
  // null, not left out, and a name without a number gives a null index. Secrets are masked here as
  // well, because --show-secrets is not given.
  EXPECT_EQ(run.out,
            "{\"format\":1,\"recording\":\"" + file + "\",\"exchange\":\"0001_P\",\"processor\":\"P\",\"index\":1,"
            "\"start_us\":null,\"duration_us\":null,\"query\":[{\"kind\":\"int\",\"value\":1},{\"kind\":\"int\","
            "\"value\":1},{\"kind\":\"string\",\"value\":\"scrKey=****\"}],\"query_bytes\":23,\"query_items\":3,"
            "\"query_state\":\"sound\",\"answer\":[{\"kind\":\"int\",\"value\":7}],\"answer_bytes\":6,"
            "\"answer_items\":1,\"answer_state\":\"no end tag\",\"answer_problem\":\"no end tag: the record stops "
            "after 1 items at offset 6\"}\n"
            "{\"format\":1,\"recording\":\"" + file + "\",\"exchange\":\"LogoutProcessor\",\"processor\":"
            "\"LogoutProcessor\",\"index\":null,\"start_us\":null,\"duration_us\":null,\"query\":[{\"kind\":\"string\","
            "\"value\":\"bye\"}],\"query_bytes\":8,\"query_items\":1,\"query_state\":\"sound\",\"answer\":null,"
            "\"answer_bytes\":null,\"answer_items\":null,\"answer_state\":null}\n");
}

}  // namespace

namespace {

// diff reads both recordings in their order and holds only the exchanges
// not paired yet: recordings that store the same exchanges in another order
// still pair every one of them.
TEST(DiffInOrder, PairsExchangesStoredInAnotherOrder) {
  VelTestFolder folder;
  const std::string a = folder.File("a.vst"), b = folder.File("b.vst");
  // 300 exchanges give 600 streams, a query and its answer side by side, and the loop below relies
  // on that pairing.
  std::vector<NamedStream> forward = Exchanges("P", 300, "SELECT"), backward;
  // Walks back two streams at a time, so the exchanges are reversed but each query stays ahead of
  // its answer: first 598 and 599, last 0 and 1. Testing for at least 2 keeps i - 2 from wrapping
  // below zero.
  for (size_t i = forward.size(); i >= 2; i -= 2) {
    backward.push_back(forward[i - 2]);
    backward.push_back(forward[i - 1]);
  }
  // Even positions are queries, and position 10 is the sixth from the end, that of exchange 295.
  // Both item 3 and item 5 change here, but diff reports only the first that differs, so the
  // expected text speaks of item 3.
  backward[10].bytes = RecordBytes().Int(1).Int(2).String("user=bob").String("scrKey=4711").Binary("SELECT").End();
  // An exchange with only an answer, and in b alone. It brings the total to 301 and must be listed
  // with that one side.
  backward.push_back({"0999_P_Input", RecordBytes().Int(9).End()});
  ASSERT_TRUE(MakeRecording(a, forward));
  ASSERT_TRUE(MakeRecording(b, backward));
  const ToolRun run = Brannock({"diff", a, b});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, backward[10].name + ": item 3 differs\n< string  \"user=alice\"\n> string  \"user=bob\"\n"
                     "only in " + b + ": exchange 0999_P (answer)\n"
                     "301 exchanges: 1 differs, 0 only in " + a + ", 1 only in " + b + "\n");
}

}  // namespace

#include "ExchangeStream.h"

namespace {

// The exchanges of a recording in the file's order: sides stored one after
// the other make one exchange, in the order of their first stream; log-info
// and other streams come as they are; sides stored further apart than the
// window make exchanges of their own.
TEST(ExchangeStreamOrder, GathersTheSidesOfEachExchange) {
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // The sides of 0002_P and 0001_Q are interleaved, with streams that belong to no exchange in
  // between, so a reader that took only neighbouring streams together would split them.
  std::vector<NamedStream> streams = {
      {"0002_P_Output", RecordBytes().Int(1).End()},        {"0001_Q_Output", RecordBytes().Int(2).End()},
      {"0002_P_Input", RecordBytes().Int(3).End()},         {"2024-03-05__14h07__09sec_audit.log", "x=y\n"},
      {"0001_Q_Input", RecordBytes().Int(4).End()},         {"0001_Q_CallStack", RecordBytes().Int(5).End()},
      {"odd name", RecordBytes().End()},                    {"LogoutProcessor_Output", RecordBytes().End()},
      {"0009_Far_Output", RecordBytes().End()}};
  // One filler exchange more than the window lies between the two sides of 0009_Far, which is what
  // pushes its query out before its answer is reached.
  for (size_t n = 1; n <= ExchangeStream::kWindow + 1; ++n)
    streams.push_back({std::to_string(1000 + n) + "_Filler_Output", RecordBytes().End()});
  streams.push_back({"0009_Far_Input", RecordBytes().End()});
  ASSERT_TRUE(MakeRecording(file, streams));
  RecordingFile recording;
  ASSERT_EQ(recording.Open(file), S_OK) << recording.Reason();
  ExchangeStream stream(recording);
  Exchange exchange;
  StreamEntry entry;
  std::vector<std::string> seen;
  // Each step fills only one of the two objects: entry for a lone stream, exchange for a gathered
  // one. The step has to be looked at before either is used.
  for (ExchangeStream::Step step; (step = stream.Next(exchange, entry)) != ExchangeStream::Step::End;) {
    // This comes first because the loop ends only at End; a failed read has to leave the test
    // here.
    ASSERT_NE(step, ExchangeStream::Step::Failed) << stream.Reason();
    if (step == ExchangeStream::Step::Stream) {
      seen.push_back("stream " + entry.name);
      continue;
    }
    // The fillers serve only to make distance, so their exchanges are left out of the comparison.
    if (exchange.processorClass == "Filler") continue;
    // The key keeps its trailing underscore here, whereas the commands print the same exchange
    // without it.
    std::string sides = exchange.key + ":";
    if (exchange.query) sides += " query";
    if (exchange.answer) sides += " answer";
    if (exchange.callStack) sides += " call stack";
    seen.push_back(sides);
  }
  // The log and the odd name were stored after 0001_Q_Output but come out first: that exchange is
  // still waiting for its call stack while they pass. The two sides of 0009_Far come out as two
  // exchanges with the same key, so a key is not always unique in this sequence.
  EXPECT_EQ(seen, (std::vector<std::string>{"0002_P_: query answer", "stream 2024-03-05__14h07__09sec_audit.log",
                                            "stream odd name", "0001_Q_: query answer call stack",
                                            "LogoutProcessor_: query", "0009_Far_: query", "0009_Far_: answer"}));
}

}  // namespace

namespace {

// What a folder gives: recordings by name or by their first bytes, never
// the journal files beside them, hidden files, or what a link to a folder holds.
TEST(FolderWalk, TakesRecordingsAndLeavesTheirSideFilesOut) {
  VelTestFolder folder;
  const std::string dir = folder.File("in"), elsewhere = folder.File("elsewhere");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_TRUE(MakeRecording(dir + "/named.vst", Exchanges("P", 1, "x")));
  ASSERT_TRUE(MakeRecording(dir + "/session.db", Exchanges("P", 1, "y")));  // an SQLite file by its bytes
  ASSERT_TRUE(MakeRecording(elsewhere + "/linked.vst", Exchanges("P", 1, "z")));
  for (const char* side : {"named.vst-wal", "named.vst-shm", "named.vst-journal", ".hidden.vst", "notes.txt"})
    ASSERT_TRUE(VelWriteWholeFile(dir + "/" + side, "SQLite format 3"));
  // The target lies beside the walked folder, not inside it, so linked.vst can be reached only by
  // following the link, and would show up in the list if the walk did so.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (dir + "/link").c_str()), 0);
  const ToolRun run = Brannock({"ls", "--json", "--recursive", dir});
  // Files left out by the walk are not failures: status 0 shows that none of them was tried and
  // reported.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const std::string& line : Lines(run.out)) files.push_back(nlohmann::json::parse(line)["file"]);
  // Comparing the whole list catches an extra file as well as a missing one, and fixes the order
  // by name.
  EXPECT_EQ(files, (std::vector<std::string>{dir + "/named.vst", dir + "/session.db"}));
  // A folder without recordings is nothing to read, not a failure; the sums say so.
  const std::string none = folder.File("none");
  ASSERT_EQ(::mkdir(none.c_str(), 0755), 0);
  const ToolRun empty = Brannock({"stats", "--json", none});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // The whole output is parsed as one JSON value, so the sums must be the only object printed when
  // there is no recording.
  EXPECT_EQ(nlohmann::json::parse(empty.out)["recordings"], 0);
}

}  // namespace
