// The brannock subcommands run as a user runs them, on small recordings
// made here: their exact output, their exit status (0 success, 1 a finding,
// 2 a usage error), one-line errors, escaping of everything that comes from
// a file, streams whose names the library would not write, and damaged
// records.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "ToolTestSupport.h"
#include "VelCaseName.h"

namespace {

// A name that is listed as a log-info stream rather than a message stream, so its content is read
// as lines of text and not as a record.
const char kLogInfo[] = "2024-03-05__14h07__09sec_audit.log";

class BrannockCommands : public testing::Test {
 protected:
  // The sizes and counts expected by several tests follow from these streams, so a change here
  // changes them too. A record has 1 leading byte and 1 end tag; an int takes 5 bytes, a double 9,
  // a string 3 plus its text, a binary 5 plus its bytes. The first query is thus 1+5+5+13+14+13+1
  // = 52. The six streams hold 52+27+22+7+7+30 = 145 bytes. The answer of exchange 2 is written
  // big-endian.
  void SetUp() override {
    path = folder.File("session.vst");
    ASSERT_TRUE(MakeRecording(
        path, {
                  {"0001_P_Output", RecordBytes().Int(1).Int(2).String("user=alice").String("scrKey=4711")
                                        .Binary("SELECT 1").End()},
                  {"0001_P_Input", RecordBytes().Int(-5).Double(1.5).String("abc").Binary("").End()},
                  {"0002_P_Output", RecordBytes().Binary("Crunch!SELECT 2").End()},
                  {"0002_P_Input", RecordBytes(true).Int(7).End()},
                  {"LogoutProcessor_Output", RecordBytes().Int(9).End()},
                  {kLogInfo, "Them=Perfo;A=B\nThem=Perfo;C=D\n"},
              }));
  }
  VelTestFolder folder;
  std::string path;
};

TEST_F(BrannockCommands, ListsEveryStreamUnderItsStoredName) {
  const ToolRun run = Brannock({"ls", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A dash marks what a stream does not have: LogoutProcessor has no index, and log info has
  // neither processor, index nor items. The empty binary counts as an item, which makes 4 in the
  // first answer. The NAME column is as wide as the longest name.
  EXPECT_EQ(run.out,
            "NAME                                PROCESSOR        INDEX  TYPE      BYTES  ITEMS\n"
            "0001_P_Output                       P                    1  Output       52      5\n"
            "0001_P_Input                        P                    1  Input        27      4\n"
            "0002_P_Output                       P                    2  Output       22      1\n"
            "0002_P_Input                        P                    2  Input         7      1\n"
            "LogoutProcessor_Output              LogoutProcessor      -  Output        7      1\n"
            "2024-03-05__14h07__09sec_audit.log  -                    -  log-info     30      -\n"
            "5 message streams, 1 log-info stream\n");
}

TEST_F(BrannockCommands, DumpsOneRecordWithItsSecretsMasked) {
  ToolRun run = Brannock({"dump", path, "0001_P_Output"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The masking replaces the value after "scrKey=" and keeps the key readable; the other items,
  // the user among them, are printed as they are.
  EXPECT_EQ(run.out,
            "0001_P_Output (P, index 1, Output), 52 bytes\n"
            "     1  int     1\n"
            "     2  int     2\n"
            "     3  string  \"user=alice\"\n"
            "     4  string  \"scrKey=****\"\n"
            "     5  binary  8 bytes  53 45 4c 45 43 54 20 31 \"SELECT 1\"\n"
            "5 items\n");
  // The same stream is opened here by its index without leading zeros.
  run = Brannock({"dump", "--show-secrets", path, "1_P_Output"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("string  \"scrKey=4711\""), std::string::npos) << run.out;
  // Empty binaries are shown; big-endian records read as their values.
  run = Brannock({"dump", path, "0001_P_Input"});
  EXPECT_NE(run.out.find("     4  binary  0 bytes  \"\"\n"), std::string::npos) << run.out;
  EXPECT_NE(Brannock({"dump", path, "0002_P_Input"}).out.find("     1  int     7\n"), std::string::npos);
  // A long binary shows its size and its start.
  VelTestFolder big;
  // Far more than dump shows by default, so that the cut is visible: the first 16 bytes in
  // hexadecimal (x is 78) and the first 40 as text, while the size stays the full 200000.
  ASSERT_TRUE(MakeRecording(big.File("b.vst"), {{"0001_P_Output", RecordBytes().Binary(std::string(200000, 'x')).End()}}));
  run = Brannock({"dump", big.File("b.vst"), "0001_P_Output"});
  EXPECT_NE(run.out.find("     1  binary  200000 bytes  78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 ... \"" +
                         std::string(40, 'x') + "...\"\n"),
            std::string::npos)
      << run.out;
  run = Brannock({"dump", path, kLogInfo});
  ASSERT_EQ(run.status, 0) << run.err;
  // Log info is split at its line feeds and numbered by line, and the total is given in lines
  // instead of items.
  EXPECT_EQ(run.out, std::string(kLogInfo) + " (log info), 30 bytes\n     1  Them=Perfo;A=B\n     2  Them=Perfo;C=D\n2 lines\n");
}

TEST_F(BrannockCommands, JsonViewsForScripts) {
  ToolRun run = Brannock({"dump", "--json", path, "0001_P_Input"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole object is compared, so the order of the keys is part of what scripts may rely on.
  // Numbers stay numbers, and the empty binary is an empty string.
  EXPECT_EQ(run.out,
            "{\"format\":1,\"name\":\"0001_P_Input\",\"kind\":\"answer\",\"bytes\":27,\"processor\":\"P\",\"index\":1,"
            "\"type\":\"Input\",\"mark\":\"L\",\"items\":[{\"kind\":\"int\",\"value\":-5},{\"kind\":\"double\","
            "\"value\":1.5},{\"kind\":\"string\",\"value\":\"abc\"},{\"kind\":\"binary\",\"value\":\"\"}],"
            "\"state\":\"sound\"}\n");
  run = Brannock({"ls", "--json", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\"format\":1,\"file\":", 0), 0u) << run.out;
  // A processor without an index gives null here, where the table prints a dash; the key itself is
  // still present.
  EXPECT_NE(run.out.find("{\"name\":\"LogoutProcessor_Output\",\"kind\":\"query\",\"bytes\":7,\"processor\":"
                         "\"LogoutProcessor\",\"index\":null,\"type\":\"Output\",\"items\":1,\"state\":\"sound\"}"),
            std::string::npos)
      << run.out;
  run = Brannock({"verify", "--json", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // The 3 exchanges are 0001_P, 0002_P and LogoutProcessor, whose query alone is enough to count.
  // The log-info stream is among the 6 streams and its 30 bytes are in the 145.
  EXPECT_EQ(run.out, "{\"format\":1,\"file\":\"" + path +
                         "\",\"storages\":2,\"streams\":6,\"exchanges\":3,\"bytes\":145,\"sound\":true,"
                         "\"problems\":[]}\n");
  run = Brannock({"stats", "--json", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // Both exchanges of P are added up: queries 52+22 = 74 bytes and 5+1 items, answers 27+7 = 34
  // bytes and 4+1 items. The fixture has one query whose binary starts with "Crunch!", and one is
  // counted as crunched.
  EXPECT_NE(run.out.find("\"P\":{\"exchanges\":2,\"query_bytes\":74,\"query_items\":6,\"answer_bytes\":34,"
                         "\"answer_items\":5,\"crunched_queries\":1,\"damaged_records\":0}"),
            std::string::npos)
      << run.out;
}

TEST_F(BrannockCommands, VerifiesASoundRecording) {
  const ToolRun run = Brannock({"verify", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, path + ": 2 storages, 6 streams, 3 exchanges, 145 bytes: sound\n");
}

TEST_F(BrannockCommands, CountsPerProcessorClassAndTimesPerOperation) {
  // The lines give a time in each of the ways tested: Query carries a Duration in milliseconds,
  // Expand has a begin and an end line whose Time_t values are subtracted, and Login has neither.
  const std::string audit = folder.File("audit.log");
  ASSERT_TRUE(VelWriteWholeFile(audit,
                                "Time=x;Time_t=1.0;Operation=Query;Duration=4\n"
                                "Time=x;Time_t=2.0;Operation=Query;Duration=2\n"
                                "Time=x;Time_t=3.0;Operation=Query;Duration=8.5\n"
                                "Time=x;Time_t=10.0;Operation=Expand;PLMCommandBegin=1\n"
                                "Time=x;Time_t=10.5;Operation=Expand;PLMCommandEnd=1\n"
                                "Time=x;Operation=Login\n"));
  const ToolRun run = Brannock({"stats", "--audit", audit, path});
  ASSERT_EQ(run.status, 0) << run.err;
  // The Query durations sort to 2, 4 and 8.5, so the median is 4 and both the 95th percentile and
  // the maximum are 8.5. Expand's two lines make one operation of 10.5 - 10.0 seconds, or 500 ms.
  // Login is the line without a duration. The total row adds the processors, 7+74 = 81 query bytes
  // for example.
  EXPECT_EQ(run.out,
            "PROCESSOR        EXCHANGES  QUERY BYTES  QUERY ITEMS  ANSWER BYTES  ANSWER ITEMS  CRUNCHED\n"
            "LogoutProcessor          1            7            1             0             0         0\n"
            "P                        2           74            6            34             5         1\n"
            "total                    3           81            7            34             5         1\n"
            "\n"
            "OPERATION  COUNT  MEDIAN ms   P95 ms   MAX ms\n"
            "Expand         1    500.000  500.000  500.000\n"
            "Query          3      4.000    8.500    8.500\n"
            "6 audit lines, 1 without a duration\n");
  // An audit file that cannot be found is a failure at run time, with status 1, and not a usage
  // error with status 2.
  EXPECT_EQ(Brannock({"stats", "--audit", folder.File("none.log"), path}).status, 1);
}

TEST_F(BrannockCommands, HelpVersionAndUsageErrors) {
  for (const char* sub : {"ls", "dump", "verify", "salvage", "diff", "stats", "export", "import", "demo"}) {
    const ToolRun run = Brannock({sub, "--help"});
    EXPECT_EQ(run.status, 0) << sub;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << sub << run.out;
  }
  ToolRun run = Brannock({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("salvage"), std::string::npos);
  run = Brannock({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("brannock ", 0), 0u);
  // Besides missing and malformed arguments, salvage and import must reject an output that is the
  // input itself, since writing it would put the source at risk.
  const std::vector<std::vector<std::string>> usage = {
      {}, {"frobnicate"}, {"ls"}, {"ls", "--jobs", "many", path}, {"dump", path}, {"verify", "--bogus", path},
      {"diff", path}, {"salvage", path, path}, {"import", path, path}};
  for (const auto& arguments : usage) {
    run = Brannock(arguments);
    // The first row is empty, so its label must not read element 0.
    EXPECT_EQ(run.status, 2) << (arguments.empty() ? "" : arguments[0]) << run.err;
    EXPECT_EQ(VelCountLines(run.err), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("brannock: ", 0), 0u) << run.err;
  }
}

// Failures: one line on standard error, the reason of this failure, exit 1.
TEST_F(BrannockCommands, ErrorsAreOneLineWithTheirOwnReason) {
  // Two files that exist but hold no recording: 5000 bytes without the header of an SQLite
  // database, and no bytes at all. Each must get a reason of its own.
  VelWriteWholeFile(folder.File("garbage.vst"), std::string(5000, 'g'));
  VelWriteWholeFile(folder.File("empty.vst"), "");
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  // A reason may stand anywhere in the error line, because the text around it differs from command
  // to command.
  const Case cases[] = {
      {{"ls", folder.File("missing.vst")}, "does not exist"},
      {{"ls", folder.File("garbage.vst")}, "not an SQLite database"},
      {{"verify", folder.File("empty.vst")}, "empty"},
      {{"dump", path, "0009_P_Input"}, "no stream \"0009_P_Input\" in " + path},
      {{"dump", path, "not_a_name_at_all"}, "no stream \"not_a_name_at_all\""},
      {{"export", folder.File("missing.vst")}, "does not exist"},
      {{"stats", folder.File("garbage.vst")}, "not an SQLite database"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Brannock(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments[0] << run.err;
    EXPECT_EQ(VelCountLines(run.err), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("brannock: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // A failing HRESULT has its top bit set and so prints as 0x8 and more digits; a user should be
    // given words instead of that code.
    EXPECT_EQ(run.err.find("0x8"), std::string::npos) << run.err;
  }
  // A file that is not a recording is never called damaged for being missing.
  EXPECT_EQ(Brannock({"ls", folder.File("missing.vst")}).err.find("damaged"), std::string::npos);
}

// One kind of damage and how two commands tell it. The bytes are a complete stream content,
// leading byte included, and both expected texts are written for the name 0004_P_Output, under
// which the test stores them.
struct RecordProblem {
  const char* what;
  std::string bytes;
  const char* dumpError;   // the error line of dump
  const char* verifyLine;  // the finding line of verify, after the stream's path
};

class RecordProblems : public testing::TestWithParam<RecordProblem> {};

TEST_P(RecordProblems, DumpAndVerifyTellThem) {
  const RecordProblem& p = GetParam();
  VelTestFolder folder;
  const std::string file = folder.File("r.vst");
  // A sound record goes beside the damaged one, so that the finding must name the right stream.
  ASSERT_TRUE(MakeRecording(file, {{"0001_P_Output", RecordBytes().Int(1).End()}, {"0004_P_Output", p.bytes}}));
  ToolRun run = Brannock({"dump", file, "0004_P_Output"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.err, std::string("brannock: ") + p.dumpError + "\n");
  run = Brannock({"verify", file});
  EXPECT_EQ(run.status, 1) << run.out;
  // Cuts out the first line with its line feed. Together with the count below, this proves that
  // there is one finding followed by the summary and nothing else.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), std::string(p.verifyLine) + "\n") << run.out;
  EXPECT_EQ(VelCountLines(run.out), 2u) << run.out;
  // ls lists it and tells it, without failing as a whole.
  run = Brannock({"ls", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("0004_P_Output"), std::string::npos);
}

// Offsets count from the start of the stream, whose first item is at 1. Two ints end at 1+5+5 =
// 11, where the unfinished record stops. After one int, offset 6 holds the next tag: an unknown
// one in the third entry, the end tag in the second, so the extra bytes begin at 7. The binary
// announces 16 bytes, little-endian, with 2 left, and is reported at its own tag. Its literal is
// split before "ab", because those letters would be read as part of the hexadecimal escape.
const RecordProblem kProblems[] = {
    {"no end tag", RecordBytes().Int(7).Int(8).Open(),
     "the record of 0004_P_Output has no end tag: it stops after 2 items",
     "no end tag  Messages/0004_P_Output  no end tag: the record stops after 2 items at offset 11"},
    {"bytes after the end tag", RecordBytes().Int(7).End() + "xyz",
     "the record of 0004_P_Output has 3 bytes after the end tag at offset 7",
     "bytes after end  Messages/0004_P_Output  3 bytes after the end tag at offset 7"},
    {"unknown tag", RecordBytes().Int(7).Raw("\x09").End(),
     "the record of 0004_P_Output is damaged: unknown item tag 0x09 at offset 6",
     "damaged  Messages/0004_P_Output  unknown item tag 0x09 at offset 6"},
    {"binary past the end", RecordBytes().Raw(std::string("\x04\x10\x00\x00\x00" "ab", 7)).Open(),
     "the record of 0004_P_Output is damaged: a binary of 16 bytes runs past the end (2 left) at offset 1",
     "damaged  Messages/0004_P_Output  a binary of 16 bytes runs past the end (2 left) at offset 1"},
    {"empty stream", "", "the record of 0004_P_Output is damaged: empty: no record in the stream",
     "damaged  Messages/0004_P_Output  empty: no record in the stream"},
};

// Each entry runs as a test of its own, so one failing kind of damage does not hide the others.
INSTANTIATE_TEST_SUITE_P(Records, RecordProblems, testing::ValuesIn(kProblems), VelCaseName());

// Names that do not read back as the library writes them are listed as
// they are stored and open by that name; a name that is no message stream
// name at all is a finding of verify.
TEST(BrannockNames, StreamsOpenByTheirStoredNames) {
  VelTestFolder folder;
  const std::string file = folder.File("names.vst");
  // In turn: an index without leading zeros, a negative one, none at all, one too large for 32
  // bits, and one with more zeros than usual.
  const char* names[] = {"7_P_Input", "-5_P_Input", "P_Input", "99999999999_P_Input", "0000000007_P_Output"};
  std::vector<NamedStream> streams;
  // Each record holds its own position as its single item, so a dump that opened the wrong stream
  // would show the wrong number.
  for (int i = 0; i < 5; ++i) streams.push_back({names[i], RecordBytes().Int(i).End()});
  ASSERT_TRUE(MakeRecording(file, streams));
  ToolRun run = Brannock({"ls", file});
  ASSERT_EQ(run.status, 0) << run.err;
  // Names without a usable index are shown whole, with dashes, and counted as other streams. Their
  // items are still counted, since the record itself can be read.
  EXPECT_EQ(run.out,
            "NAME                 PROCESSOR  INDEX  TYPE    BYTES  ITEMS\n"
            "7_P_Input            P              7  Input       7      1\n"
            "-5_P_Input           P             -5  Input       7      1\n"
            "P_Input              -              -  -           7      1\n"
            "99999999999_P_Input  -              -  -           7      1\n"
            "0000000007_P_Output  P              7  Output      7      1\n"
            "3 message streams, 2 other streams\n");
  for (int i = 0; i < 5; ++i) {
    run = Brannock({"dump", file, names[i]});
    EXPECT_EQ(run.status, 0) << names[i] << run.err;
    EXPECT_NE(run.out.find("     1  int     " + std::to_string(i) + "\n"), std::string::npos) << run.out;
  }
  run = Brannock({"verify", file});
  EXPECT_EQ(run.status, 1);
  // Two streams have the index 7, yet 3 exchanges are counted: 7_P and 0000000007_P are not
  // paired, because their stored names differ. The size is five records of 7 bytes each.
  EXPECT_EQ(run.out,
            "bad name  Messages/P_Input  not a message stream name nor a log-info stream name\n"
            "bad name  Messages/99999999999_P_Input  not a message stream name nor a log-info stream name\n" +
                file + ": 2 storages, 5 streams, 3 exchanges, 35 bytes: 2 bad name\n");
}

// Nothing in a recording can move the cursor, change the terminal or
// forge a line of output.
TEST(BrannockEscaping, NamesValuesAndReasonsAreEscaped) {
  VelTestFolder folder;
  const std::string file = folder.File("hostile.vst");
  // Holds two ways to start a terminal sequence: the escape byte, and U+009B, the single control
  // character with the same effect, in its UTF-8 form.
  const std::string name = "0001_\x1b[2J\xc2\x9b" "P_Output";
  // The values try a forged line, a change of the terminal's title, and bytes that are not UTF-8.
  // The second stream has a line feed in its name and an unknown tag, so that its name also
  // reaches error lines and findings.
  ASSERT_TRUE(MakeRecording(
      file, {{name, RecordBytes().String("line\nforged: sound\x1b]0;t\x07").String("\xff\xfe").Binary("\x1b\n").End()},
             {"bad\nname", RecordBytes().Raw("\x09").End()}}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"ls", file}, {"dump", file, name}, {"verify", file}, {"ls", "--json", file},
        {"dump", "--json", file, name}, {"verify", "--json", file}, {"export", file}, {"dump", file, "bad\nname"}}) {
    const ToolRun run = Brannock(arguments);
    // Both outputs are searched, since a name or a reason can reach the terminal through an error
    // line just as well.
    for (const std::string* text : {&run.out, &run.err}) {
      EXPECT_EQ(text->find('\x1b'), std::string::npos) << arguments[0] << *text;
      EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos) << arguments[0] << *text;
      EXPECT_EQ(text->find('\x07'), std::string::npos) << arguments[0] << *text;
      EXPECT_EQ(text->find("\xff"), std::string::npos) << arguments[0] << *text;
      // The word itself may appear; what must not happen is that it begins a line, where it would
      // pass for output of the tool.
      EXPECT_EQ(text->find("\nforged"), std::string::npos) << arguments[0] << *text;
    }
  }
  ToolRun run = Brannock({"dump", file, name});
  EXPECT_NE(run.out.find("0001_\\x1b[2J\\u009bP_Output (\\x1b[2J\\u009bP, index 1, Output)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("string  \"line\\nforged: sound\\x1b]0;t\\x07\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("string  \"\\xff\\xfe\""), std::string::npos) << run.out;
  run = Brannock({"dump", file, "bad\nname"});
  // The line feed in the name is printed as a backslash and n, which keeps the error on one line.
  // Offset 1 is the first item's tag.
  EXPECT_EQ(run.err, "brannock: the record of bad\\nname is damaged: unknown item tag 0x09 at offset 1\n");
}

// A file-size limit reached while recording: the tool says which exchange
// was not stored and fails, never "recorded 5 exchanges", never a signal.
TEST(BrannockDemo, AFullFileIsToldAndFails) {
  VelTestFolder folder;
  const std::string path = folder.File("small.vst"), errPath = folder.File("stderr");
  // Two sizes, so that the limit can strike at different stages of the recording.
  for (rlim_t limit : {rlim_t(16 * 1024), rlim_t(40 * 1024)}) {
    // Each round starts without a database. SQLite's -wal and -shm files go too, as leftovers from
    // the previous round could be taken up by the next.
    unlink(path.c_str());
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    // The limit is set in a child, because it would otherwise hold for the test program as well.
    // It survives the exec and so applies to the tool.
    const pid_t pid = fork();
    if (pid == 0) {
      const struct rlimit small = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &small);
      freopen("/dev/null", "w", stdout);
      freopen(errPath.c_str(), "w", stderr);
      const std::string program = std::string(BRANNOCK_BIN_DIR) + "/brannock";
      execl(program.c_str(), program.c_str(), "demo", path.c_str(), static_cast<char*>(nullptr));
      // Reached only when the exec fails. The status 127 then fails the check for 1 below, and
      // _exit leaves without running the exit handlers copied from the test program.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Writing past the limit raises SIGXFSZ, which ends a process by default. A normal exit
    // therefore shows that the tool got an error from the write and could report it.
    ASSERT_TRUE(WIFEXITED(status)) << "a signal at " << limit;
    EXPECT_EQ(WEXITSTATUS(status), 1) << limit;
    const std::string err = VelReadWholeFile(errPath);
    EXPECT_EQ(VelCountLines(err), 1u) << err;
    // Which message appears depends on where the limit strikes: opening the recording, storing an
    // exchange, or another call that fails.
    EXPECT_TRUE(err.find("was not stored") != std::string::npos || err.find("cannot open") != std::string::npos ||
                err.find("failed with") != std::string::npos)
        << err;
    EXPECT_EQ(err.find("Storage file"), std::string::npos) << err;
  }
}

}  // namespace
