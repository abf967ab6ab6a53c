// Every brannock command that writes a file, run against every kind of
// place its output can be asked to go: a new name, a file that exists
// (with and without --force), "-" for standard output, and a symbolic link.
// A command never writes over a file unasked, never through a link, never
// leaves a half-written file or a temporary one behind, and "-" is never a
// file name. "-" is standard input wherever a file is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <functional>

#include "ToolTestSupport.h"
#include "VelCaseName.h"

namespace {

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsLink(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

const char kOld[] = "the file that was there";

// The inputs every command reads: a recording and its export, side by side.
struct Inputs {
  VelTestFolder folder;
  std::string recording = folder.File("in.vst"), jsonl = folder.File("in.jsonl");
  Inputs() {
    EXPECT_TRUE(MakeRecording(recording, {{"0001_P_Output", RecordBytes().Int(1).String("user=alice").End()},
                                          {"0001_P_Input", RecordBytes().Binary("answer").End()}}));
    EXPECT_TRUE(VelWriteWholeFile(jsonl, Brannock({"export", recording}).out));
  }
};

// A writing command: its arguments for an output OUT, and whether bytes
// are the output it is meant to make.
struct Writer {
  const char* name;
  std::function<std::vector<std::string>(const Inputs&, const std::string& out)> arguments;
  std::function<bool(const std::string& bytes, const VelTestFolder& scratch)> good;
};

// Whether `bytes` are a recording that verify reads through.
bool IsRecording(const std::string& bytes, const VelTestFolder& scratch) {
  const std::string check = scratch.File("check.vst");
  unlink(check.c_str());
  return VelWriteWholeFile(check, bytes) && Brannock({"verify", check}).status == 0;
}

const Writer kWriters[] = {
    {"export", [](const Inputs& in, const std::string& out) { return std::vector<std::string>{"export", in.recording, "-o", out}; },
     [](const std::string& bytes, const VelTestFolder&) {
       return bytes.rfind("{\"format\":1,\"name\":\"0001_P_Output\"", 0) == 0 && VelCountLines(bytes) == 2;
     }},
    {"report", [](const Inputs& in, const std::string& out) { return std::vector<std::string>{"report", in.recording, "-o", out}; },
     [](const std::string& bytes, const VelTestFolder&) {
       return bytes.rfind("<!DOCTYPE html>", 0) == 0 && bytes.find("</html>") != std::string::npos;
     }},
    {"import", [](const Inputs& in, const std::string& out) { return std::vector<std::string>{"import", in.jsonl, out}; },
     IsRecording},
    {"salvage", [](const Inputs& in, const std::string& out) { return std::vector<std::string>{"salvage", in.recording, out}; },
     IsRecording},
    {"demo", [](const Inputs&, const std::string& out) { return std::vector<std::string>{"demo", out}; }, IsRecording},
};

enum class Place { Missing, Existing, ExistingForced, StandardOutput, LinkToMissing, LinkToExistingForced };

struct PlaceCase {
  const char* what;
  Place place;
};

const PlaceCase kPlaces[] = {
    {"missing", Place::Missing},
    {"existing", Place::Existing},
    {"existing_with_force", Place::ExistingForced},
    {"standard_output", Place::StandardOutput},
    {"link_to_a_missing_file", Place::LinkToMissing},
    {"link_to_a_file_with_force", Place::LinkToExistingForced},
};

class OutputPolicy : public testing::TestWithParam<std::tuple<Writer, PlaceCase>> {};

TEST_P(OutputPolicy, WritesOnlyWhereItMay) {
  const Writer& writer = std::get<0>(GetParam());
  const Place place = std::get<1>(GetParam()).place;
  Inputs in;
  VelTestFolder scratch;
  const std::string out = in.folder.File("out"), target = in.folder.File("target");
  std::vector<std::string> arguments = writer.arguments(in, place == Place::StandardOutput ? "-" : out);
  if (place == Place::Existing || place == Place::ExistingForced) {
    ASSERT_TRUE(VelWriteWholeFile(out, kOld));
  }
  if (place == Place::LinkToExistingForced) {
    ASSERT_TRUE(VelWriteWholeFile(target, kOld));
  }
  if (place == Place::LinkToMissing || place == Place::LinkToExistingForced) {
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
  }
  if (place == Place::ExistingForced || place == Place::LinkToExistingForced) arguments.push_back("--force");
  const std::vector<std::string> before = Names(in.folder.Path());

  const ToolRun run = Brannock(arguments);
  std::vector<std::string> expected = before;
  switch (place) {
    case Place::Missing:
    case Place::ExistingForced:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(writer.good(VelReadWholeFile(out), scratch)) << run.err;
      if (place == Place::Missing) expected.push_back("out");
      break;
    case Place::Existing:
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "brannock: " + out + ": exists (give --force to replace it)\n");
      EXPECT_EQ(VelReadWholeFile(out), kOld);
      break;
    case Place::StandardOutput:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(writer.good(run.out, scratch)) << run.err;
      break;
    case Place::LinkToMissing:
    case Place::LinkToExistingForced:
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "brannock: " + out + ": is a symbolic link (outputs are never written through one)\n");
      EXPECT_TRUE(IsLink(out));
      EXPECT_EQ(VelReadWholeFile(target), place == Place::LinkToMissing ? "" : kOld);
      break;
  }
  // Nothing else is left: no temporary file, no journal, no file named "-".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(in.folder.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputPolicy, testing::Combine(testing::ValuesIn(kWriters), testing::ValuesIn(kPlaces)),
                         [](const testing::TestParamInfo<OutputPolicy::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).what;
                         });

// What is refused whatever --force says, and a write that fails part-way:
// the file that was there is kept as it was, and nothing else is left.
TEST(OutputPolicyRefusals, KeepWhatWasThere) {
  Inputs in;
  const std::string old = in.folder.File("old.vst"), folder = in.folder.File("a folder");
  ASSERT_TRUE(VelWriteWholeFile(old, kOld));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string badJsonl = in.folder.File("bad.jsonl");
  ASSERT_TRUE(VelWriteWholeFile(badJsonl, VelReadWholeFile(in.jsonl) + "not json\n"));
  const std::string recording = VelReadWholeFile(in.recording);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"the output is the input", {"salvage", "--force", in.recording, in.recording}, 2,
       in.recording + ": is an input of the command (not overwritten)"},
      {"the page is the recording", {"report", "--force", in.recording, "-o", in.recording}, 2,
       in.recording + ": is an input of the command (not overwritten)"},
      {"the export is the recording", {"export", "--force", in.recording, "-o", in.recording}, 2,
       in.recording + ": is an input of the command (not overwritten)"},
      {"a folder", {"export", "--force", in.recording, "-o", folder}, 2, folder + ": is a folder"},
      {"a device", {"export", "--force", in.recording, "-o", "/dev/null"}, 2,
       "/dev/null: is not a regular file (\"-\" is standard output)"},
      {"a bad line, forced", {"import", "--force", badJsonl, old}, 1, badJsonl + ":3: not JSON"},
      {"an empty name", {"import", in.jsonl, ""}, 2, "no output file named (\"-\" is standard output)"},
  };
  const std::vector<std::string> names = Names(in.folder.Path());
  for (const Case& c : cases) {
    const ToolRun run = Brannock(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, "brannock: " + c.error + "\n") << c.what;
    EXPECT_EQ(VelReadWholeFile(old), kOld) << c.what;
    EXPECT_TRUE(VelReadWholeFile(in.recording) == recording) << c.what;
    EXPECT_EQ(Names(in.folder.Path()), names) << c.what;
    EXPECT_EQ(Names(folder), std::vector<std::string>()) << c.what;
  }
}

// A recording written to standard output: the result lines go to standard
// error, so that the output is the recording alone.
TEST(OutputPolicyStandardStreams, ResultLinesStayOffTheOutput) {
  Inputs in;
  ToolRun run = Brannock({"import", in.jsonl, "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "imported 2 streams into standard output\n");
  EXPECT_EQ(run.out.rfind("SQLite format 3", 0), 0u);
  run = Brannock({"salvage", in.recording, "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "salvaged " + in.recording + " into standard output: 2 streams whole, 0 cut, 0 lost\n");
  run = Brannock({"report", in.recording, "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "standard output: 1 exchange, 1 processor class\n");
}

// "-" as an input is standard input, a pipe or a file, for every reader.
TEST(OutputPolicyStandardStreams, DashReadsStandardInput) {
  Inputs in;
  const std::string tool = std::string(BRANNOCK_BIN_DIR) + "/brannock";
  struct Case {
    const char* what;
    std::string command;  // run by the shell
    std::string start;    // the start of standard output
  };
  const std::string r = VelShellQuote(in.recording), j = VelShellQuote(in.jsonl);
  const Case cases[] = {
      {"ls from a pipe", "cat " + r + " | " + tool + " ls -", "NAME"},
      {"ls from a file", tool + " ls - < " + r, "NAME"},
      {"verify", "cat " + r + " | " + tool + " verify -", "-: 2 storages, 2 streams, 1 exchanges"},
      {"dump", "cat " + r + " | " + tool + " dump - 0001_P_Input", "0001_P_Input (P, index 1, Input)"},
      {"export", "cat " + r + " | " + tool + " export -", "{\"format\":1,\"name\":\"0001_P_Output\""},
      {"import from and to standard streams", "cat " + j + " | " + tool + " import - - | " + tool + " ls -", "NAME"},
      {"stats", "cat " + r + " | " + tool + " stats -", "PROCESSOR"},
  };
  for (const Case& c : cases) {
    const ToolRun run = VelRunCommand(c.command + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out.compare(0, c.start.size(), c.start), 0) << c.what << ": " << run.out;
  }
  EXPECT_EQ(Names(in.folder.Path()), (std::vector<std::string>{"in.jsonl", "in.vst"}));
  // Not a recording on standard input: told as any file is.
  const ToolRun run = VelRunCommand("echo garbage | " + tool + " ls - 2>&1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "brannock: -: not a storage (too short for a storage file)\n");
}

}  // namespace
