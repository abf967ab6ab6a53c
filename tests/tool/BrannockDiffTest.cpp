// diff over the demo recording: against itself, and against a copy with
// one item changed, one exchange removed, or one stream given.
#include <gtest/gtest.h>

#include <functional>

#include "ToolTestSupport.h"

namespace {

// Checks the diff command by its exit status and its printed text, on a demo recording made afresh
// for each test. SetUp makes that recording and keeps its text export; Copy edits the export and
// imports it as a second recording, so the two differ only where the edit did. Status 0 stands for
// equal, 1 for a difference, and 2 for a stream or a recording that cannot be found.
class BrannockDiff : public testing::Test {
 protected:
  void SetUp() override {
    demo = folder.File("demo.vst");
    ASSERT_EQ(Brannock({"demo", demo}).status, 0);
    // Secrets must be shown here: a masked export would import the mask as data, and even an
    // unedited copy could then differ.
    jsonl = Brannock({"export", "--show-secrets", demo}).out;
    ASSERT_FALSE(jsonl.empty());
  }
  // A copy of the demo recording made from its export with `edit` applied.
  std::string Copy(const std::string& name, const std::function<void(std::string&)>& edit) {
    std::string text = jsonl;
    edit(text);
    const std::string in = folder.File(name + ".jsonl"), out = folder.File(name + ".vst");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns a string.
    EXPECT_TRUE(VelWriteWholeFile(in, text));
    EXPECT_EQ(Brannock({"import", in, out}).status, 0);
    return out;
  }
  VelTestFolder folder;
  std::string demo, jsonl;
};

TEST_F(BrannockDiff, ARecordingEqualsItself) {
  const ToolRun run = Brannock({"diff", demo, demo});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "recordings are equal\n");
  EXPECT_EQ(Brannock({"diff", demo, Copy("same", [](std::string&) {})}).status, 0);
}

TEST_F(BrannockDiff, NamesTheFirstItemThatDiffers) {
  // The int 3 of exchange 3's query becomes 4.
  const std::string changed = Copy("changed", [](std::string& text) {
    const size_t line = text.find("\"name\":\"0003_ExpandProcessor_Output\"");
    // The search starts at the stream's name, so an equal item further up is not hit. A missing
    // name gives npos, the search from there fails too, and the assertion stops the edit.
    const size_t at = text.find("{\"kind\":\"int\",\"value\":3}", line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 24, "{\"kind\":\"int\",\"value\":4}");
  });
  const ToolRun run = Brannock({"diff", demo, changed});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "0003_ExpandProcessor_Output: item 6 differs\n"
            "< int     3\n"
            "> int     4\n"
            "5 exchanges: 1 differs, 0 only in " + demo + ", 0 only in " + changed + "\n");
  // Only the query was edited, so the answer of the same exchange still compares equal.
  EXPECT_EQ(Brannock({"diff", "--stream", "0003_ExpandProcessor_Input", demo, changed}).status, 0);
  // The index may be given without its leading zeros; the output has the full name, and no closing
  // sum line.
  const ToolRun one = Brannock({"diff", "--stream", "3_ExpandProcessor_Output", demo, changed});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "0003_ExpandProcessor_Output: item 6 differs\n< int     3\n> int     4\n");
}

TEST_F(BrannockDiff, ExchangesOnOneSideOnlyAndShorterRecords) {
  const std::string edited = Copy("edited", [](std::string& text) {
    // Exchange 4 is gone; the answer of exchange 1 loses its last item.
    for (const char* name : {"0004_QueryProcessor_Output", "0004_QueryProcessor_Input"}) {
      const size_t line = text.rfind('\n', text.find(std::string("\"name\":\"") + name + "\"")) + 1;
      text.erase(line, text.find('\n', line) + 1 - line);
    }
    const size_t line = text.find("\"name\":\"0001_QueryProcessor_Input\"");
    // Searching backwards from the line's end finds the last binary item of this record and not
    // one of a later line.
    const size_t last = text.rfind(",{\"kind\":\"binary\"", text.find('\n', line));
    // Cuts from the comma through the item's closing brace and leaves the bracket, so the list
    // stays valid JSON.
    text.erase(last, text.find("}]", last) + 1 - last);
  });
  const ToolRun run = Brannock({"diff", demo, edited});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "0001_QueryProcessor_Input: item 5 differs\n"
            "< binary  40 bytes  53 45 4c 45 43 54 20 6e 61 6d 65 2c 20 72 65 76 ... \"SELECT name, rev FROM part "
            "WHERE id = 42\"\n"
            "> (end of record after 4 items)\n"
            "only in " + demo + ": exchange 0004_QueryProcessor (query, answer)\n"
            "5 exchanges: 1 differs, 1 only in " + demo + ", 0 only in " + edited + "\n");
  EXPECT_EQ(Brannock({"diff", "--stream", "0009_P_Input", demo, edited}).status, 2);
  EXPECT_EQ(Brannock({"diff", demo, folder.File("missing.vst")}).status, 2);
}

}  // namespace
