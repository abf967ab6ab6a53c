// The command line as people expect of a git-style tool: its messages for
// what was mistyped, help texts that show what to type and nothing of the
// parser, `brannock help COMMAND`, --json on every command that prints
// results (errors included, "format": 1 first), dump of an exchange, the
// query before its answer in ls, and what diff says of equal recordings.
#include <gtest/gtest.h>

#include <sstream>

#include "ToolTestSupport.h"

namespace {

// The names of the commands, as the top help lists them.
std::vector<std::string> CommandNames() {
  // The 11 skips the heading together with its two line feeds. Reading then goes on while lines
  // are indented by two spaces, and a name runs from column 2 to the next space, so the first
  // unindented line ends the list.
  const std::string help = Brannock({"--help"}).out;
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("\nCommands:\n") + 11));
  std::string line;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  return names;
}

class BrannockCommandLine : public testing::Test {
 protected:
  // Output streams are queries and Input streams their answers. Exchange 1 is complete, the answer
  // of exchange 2 is left without an end tag so that it counts as damaged, and LogoutProcessor has
  // a query but neither an index nor an answer. The tests below depend on each of these
  // differences.
  void SetUp() override {
    // The answer stored before its query, as the recording manager stores them.
    ASSERT_TRUE(MakeRecording(path, {
                                        {"0001_P_Input", RecordBytes().Int(10).End()},
                                        {"0001_P_Output", RecordBytes().Int(1).Binary(std::string(40, 'q')).End()},
                                        {"0002_P_Input", RecordBytes().Int(20).Open()},
                                        {"0002_P_Output", RecordBytes().Int(2).End()},
                                        {"LogoutProcessor_Output", RecordBytes().Int(9).End()},
                                    }));
  }
  VelTestFolder folder;
  // Built from folder, which must therefore stay declared before it: members are initialized in
  // order of declaration.
  std::string path = folder.File("s.vst");
};

// Usage errors: exit 2, one line, and where to look.
TEST_F(BrannockCommandLine, UsageErrorsSayWhatAndWhereToLook) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // A word close to a command name gets a suggestion, and one far from them all is sent to --help.
  // The raw escape byte must come back as '?'. An error here needs to be no more than the start of
  // the message, as with --items, where what follows "not in range" is left open.
  const Case cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate' (see brannock --help for the commands)"},
      {{"dmp", path}, "unknown command 'dmp' (did you mean 'dump'?)"},
      {{"verfy", path}, "unknown command 'verfy' (did you mean 'verify'?)"},
      {{"sta", path}, "unknown command 'sta' (did you mean 'stats'?)"},
      {{"help", "lss"}, "unknown command 'lss' (did you mean 'ls'?)"},
      {{"\x1b[2J", path}, "unknown command '?[2J' (see brannock --help for the commands)"},
      {{}, "a command is required (see brannock --help)"},
      {{"--bogus"}, "a command is required (see brannock --help)"},
      {{"ls"}, "FILE is required (see brannock ls --help)"},
      {{"dump", path, "1", "extra"}, "the following argument was not expected: extra (see brannock dump --help)"},
      {{"verify", "--bogus", path}, "the following argument was not expected: --bogus (see brannock verify --help)"},
      {{"report", path}, "--output is required (see brannock report --help)"},
      {{"report", "--items", "many", path, "-o", "x"}, "--items: Value many not in range"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Brannock(c.arguments);
    // A label for failure messages. The row without arguments has no element 0 to read, hence the
    // test for empty.
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.out, "") << what;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The same idiom is used throughout these tests.
    EXPECT_EQ(run.err.rfind("brannock: " + c.error, 0), 0u) << what << ": " << run.err;
    EXPECT_EQ(VelCountLines(run.err), 1u) << what << ": " << run.err;
  }
}

// Every command has a help without parser noise, the same from
// `brannock help COMMAND` and `brannock COMMAND --help`, and is named in
// the tool's description.
TEST_F(BrannockCommandLine, HelpOfEveryCommand) {
  const ToolRun top = Brannock({"--help"});
  ASSERT_EQ(top.status, 0);
  EXPECT_EQ(Brannock({"help"}).out, top.out);
  // The description is taken to be the first line of the top help.
  const std::string description = top.out.substr(0, top.out.find('\n'));
  const std::vector<std::string> names = CommandNames();
  // Guards the loop below: if the command list were parsed as empty or cut short, the loop would
  // check little or nothing and still pass.
  ASSERT_GE(names.size(), 12u) << top.out;
  for (const std::string& name : names) {
    // A name counts when it stands alone in parentheses, or first or last in a parenthesized list:
    // for ls that is "(ls)", "(ls," or ", ls)". A bare mention elsewhere in the line does not
    // count.
    const bool named = description.find("(" + name + ")") != std::string::npos ||
                       description.find("(" + name + ",") != std::string::npos ||
                       description.find(", " + name + ")") != std::string::npos;
    EXPECT_TRUE(named || name == "help") << "the description in BrannockMain.cpp does not name " << name << ": "
                                         << description;
    const ToolRun help = Brannock({"help", name});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.out, Brannock({name, "--help"}).out) << name;
    EXPECT_NE(help.out.find("Usage: brannock " + name), std::string::npos) << help.out;
    // Type names, value ranges and section titles in the parser's own style. The search is
    // case-sensitive, so ordinary words such as "text" in a help do not trip it.
    for (const char* noise : {"TEXT", "UINT", "INT ", "REQUIRED", " in [", "[0 - ", "=1", "Positionals", "SUBCOMMAND"})
      EXPECT_EQ(help.out.find(noise), std::string::npos) << name << " shows " << noise << ":\n" << help.out;
  }
  const ToolRun version = Brannock({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("brannock ", 0), 0u);
}

// With --json, what a command prints is one JSON object that starts with
// "format": 1, failures included.
TEST_F(BrannockCommandLine, JsonOfEveryCommandStartsWithItsFormat) {
  // The import row below needs a JSON Lines file, so one is exported from the fixture first.
  const std::string missing = folder.File("missing.vst"), jsonl = folder.File("s.jsonl");
  ASSERT_TRUE(VelWriteWholeFile(jsonl, Brannock({"export", path}).out));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string start;  // of the object, after {"format":1,
  };
  // The rows run in order and share the folder: import creates back.vst, which the second salvage
  // must then refuse because it exists. The damaged answer of exchange 2 makes verify, report and
  // its own dump exit with 1 while their normal object is still printed. A missing file gives 1
  // from ls but 2 from diff, where 1 already means that the recordings differ.
  const Case cases[] = {
      {{"ls", "--json", path}, 0, "\"file\":"},
      {{"dump", "--json", path, "0001_P_Input"}, 0, "\"name\":\"0001_P_Input\""},
      {{"dump", "--json", path, "0002_P_Input"}, 1, "\"name\":\"0002_P_Input\""},
      {{"dump", "--json", path, "1"}, 0, "\"file\":"},
      {{"verify", "--json", path}, 1, "\"file\":"},
      {{"stats", "--json", path}, 0, "\"file\":"},
      {{"diff", "--json", path, path}, 0, "\"a\":"},
      {{"import", "--json", jsonl, folder.File("back.vst")}, 0, "\"input\":"},
      {{"salvage", "--json", path, folder.File("saved.vst")}, 0, "\"file\":"},
      {{"salvage", "--json", path, folder.File("back.vst")}, 2, "\"error\":\"" + folder.File("back.vst") + ": exists"},
      {{"report", "--json", path, "-o", folder.File("s.html")}, 1, "\"file\":"},
      {{"ls", "--json", missing}, 1, "\"error\":\"" + missing + ": does not exist\",\"status\":1}"},
      {{"dump", "--json", path, "0009"}, 1, "\"error\":\"no stream \\\"0009\\\" in " + path},
      {{"diff", "--json", path, missing}, 2, "\"error\":\"" + missing + ": does not exist\",\"status\":2}"},
      {{"ls", "--json"}, 2, "\"error\":\"FILE is required (see brannock ls --help)\",\"status\":2}"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Brannock(c.arguments);
    const std::string what = c.arguments[0] + " " + c.arguments.back();
    EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
    // One line feed means the whole output is a single line, so a script can read it as one
    // object.
    EXPECT_EQ(VelCountLines(run.out), 1u) << what << ": " << run.out;
    EXPECT_EQ(run.out.rfind("{\"format\":1," + c.start, 0), 0u) << what << ": " << run.out;
    // An error is told on its line as ever.
    if (c.start.rfind("\"error\"", 0) == 0) {
      EXPECT_EQ(run.err.rfind("brannock: ", 0), 0u) << what << ": " << run.err;
    }
  }
}

TEST_F(BrannockCommandLine, DumpOfAnExchangeIsItsQueryThenItsAnswer) {
  // The two sides dumped on their own serve as the expected text, so this test does not depend on
  // the details of the dump format.
  const std::string query = Brannock({"dump", path, "0001_P_Output"}).out;
  const std::string answer = Brannock({"dump", path, "0001_P_Input"}).out;
  ASSERT_EQ(query.rfind("0001_P_Output (P, index 1, Output)", 0), 0u) << query;
  // The exchange can be named by its index or by index and processor, with or without the leading
  // zeros.
  for (const char* name : {"1", "0001", "0001_P", "1_P"}) {
    const ToolRun run = Brannock({"dump", path, name});
    EXPECT_EQ(run.status, 0) << name << run.err;
    // Each dump already ends with a line feed, so the added one shows as an empty line between
    // query and answer.
    EXPECT_EQ(run.out, query + "\n" + answer) << name;
  }
  // A damaged side is shown and told; the other side is shown all the same.
  const ToolRun damaged = Brannock({"dump", path, "2"});
  // One damaged side is enough for exit status 1, even though both sides are printed.
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, Brannock({"dump", path, "0002_P_Output"}).out + "\n" +
                             Brannock({"dump", path, "0002_P_Input"}).out);
  EXPECT_EQ(damaged.err, "brannock: the record of 0002_P_Input has no end tag: it stops after 1 items\n");
  // An exchange without an answer is its query.
  EXPECT_EQ(Brannock({"dump", path, "LogoutProcessor"}).out, Brannock({"dump", path, "LogoutProcessor_Output"}).out);
  // No stream has index 3, so the name fails both as a stream and as an exchange, and the message
  // says so for both.
  const ToolRun none = Brannock({"dump", path, "0003"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "brannock: no stream \"0003\" in " + path + ", nor an exchange of that name\n");
}

TEST_F(BrannockCommandLine, DumpFullShowsWholeValues) {
  std::string binary;
  for (int i = 0; i < 40; ++i) binary += char('A' + i % 26);
  // The length is passed because the first byte is zero and would otherwise end the string at
  // once. The three bytes are unprintable, to show how the text column treats them.
  binary += std::string("\x00\x1b\xff", 3);
  const std::string text(100, 's');
  ASSERT_TRUE(MakeRecording(folder.File("full.vst"), {{"0001_P_Output", RecordBytes().Binary(binary).String(text).End()}}));
  const ToolRun run = Brannock({"dump", "--full", folder.File("full.vst"), "0001_P_Output"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The 43 bytes fill two rows of 16 and one of 11, and the last three appear as dots in the text
  // column. The size of 153 is 1 leading byte, 48 for the binary (tag, 4 length bytes, 43 bytes),
  // 103 for the string (tag, 2 length bytes, 100 characters) and 1 end tag.
  EXPECT_EQ(run.out,
            "0001_P_Output (P, index 1, Output), 153 bytes\n"
            "     1  binary  43 bytes\n"
            "              00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
            "              00000010  51 52 53 54 55 56 57 58 59 5a 41 42 43 44 45 46  QRSTUVWXYZABCDEF\n"
            "              00000020  47 48 49 4a 4b 4c 4d 4e 00 1b ff                 GHIJKLMN...\n"
            "     2  string  \"" + text + "\"\n"
            "2 items\n");
  // Without it, values are shown by their start.
  EXPECT_NE(Brannock({"dump", folder.File("full.vst"), "0001_P_Output"}).out.find("... \"ABCDEFGHIJ"), std::string::npos);
}

TEST_F(BrannockCommandLine, LsListsTheQueryBeforeItsAnswer) {
  const ToolRun run = Brannock({"ls", path});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(' ')));
  // The first word of every line is collected, so the heading gives "NAME" and the closing count
  // of message streams gives "5". The fixture stores each answer before its query, which means
  // this order comes from ls and not from storage.
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "0001_P_Output", "0001_P_Input", "0002_P_Output", "0002_P_Input",
                                             "LogoutProcessor_Output", "5"}))
      << run.out;
}

TEST_F(BrannockCommandLine, DiffSaysRecordingsAreEqualAndCountsExchangesAndStreamsApart) {
  const std::string other = folder.File("other.vst");
  // Against the fixture, the query of exchange 1 is equal and its answer differs (11 for 10),
  // exchanges 2 and LogoutProcessor are absent, exchange 3 is new, and one stream has a name that
  // belongs to no exchange.
  ASSERT_TRUE(MakeRecording(other, {
                                       {"0001_P_Output", RecordBytes().Int(1).Binary(std::string(40, 'q')).End()},
                                       {"0001_P_Input", RecordBytes().Int(11).End()},
                                       {"0003_P_Output", RecordBytes().Int(3).End()},
                                       {"odd stream", "x"},
                                   }));
  // The unfinished record is the same on both sides, so damage alone does not count as a
  // difference.
  ToolRun run = Brannock({"diff", path, path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "recordings are equal\n");
  run = Brannock({"diff", path, other});
  EXPECT_EQ(run.status, 1) << run.err;
  // The 4 exchanges are the union of both sides: 0001, 0002, LogoutProcessor and 0003. A missing
  // exchange is told once with the sides it had, not once per stream, and the odd stream is
  // counted apart.
  EXPECT_EQ(run.out,
            "0001_P_Input: item 1 differs\n< int     10\n> int     11\n"
            "only in " + path + ": exchange 0002_P (query, answer)\n"
            "only in " + path + ": exchange LogoutProcessor (query)\n"
            "only in " + other + ": exchange 0003_P (query)\n"
            "only in " + other + ": stream odd stream\n"
            "4 exchanges: 1 differs, 2 only in " + path + ", 1 only in " + other + "; "
            "1 other stream: 0 differ, 0 only in " + path + ", 1 only in " + other + "\n");
  run = Brannock({"diff", "--json", path, other});
  EXPECT_EQ(run.out.rfind("{\"format\":1,\"a\":\"" + path + "\",\"b\":\"" + other + "\",\"equal\":false,"
                          "\"exchanges\":{\"compared\":4,\"differ\":1,\"only_in_a\":2,\"only_in_b\":1},"
                          "\"streams\":{\"compared\":1,\"differ\":0,\"only_in_a\":0,\"only_in_b\":1},"
                          "\"differences\":[{\"stream\":\"0001_P_Input\",\"at\":\"item 1\",",
                          0),
            0u)
      << run.out;
  // Limited to a stream that is equal on both sides, the comparison succeeds although the
  // recordings differ elsewhere.
  run = Brannock({"diff", "--stream", "0001_P_Output", path, other});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "streams are equal\n");
}

}  // namespace
