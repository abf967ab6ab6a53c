// The audit log of whole processes: the switch read at load, the one file
// per process and its folder, records appended by several managers, and
// lines of many threads and two processes that never interleave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AuditChildProcess.h"
#include "AuditLogLines.h"
#include "VelTestFolder.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The clock pair differs from run to run; the rest of a line does not.
std::string WithoutClock(const std::string& line) {
  static const std::regex clock(";Time_t=[0-9]+\\.[0-9]{6};");
  return std::regex_replace(line, clock, ";Time_t=<clock>;");
}

class AuditLogProcessTest : public ::testing::Test {
 protected:
  std::string Temp() const { return _folder.File("temp"); }
  std::string AuditFolder() const { return Temp() + "/AuditOrb"; }

  // Runs the child with VelTemp set to the test's folder.
  AuditChildRun Run(const std::vector<std::string>& arguments,
                    std::map<std::string, std::string> settings = {}) {
    settings.emplace("VelTemp", Temp());
    return RunAuditChild(arguments, settings);
  }

  // The one audit file of the process `pid`, checked by name; its text.
  std::string OnlyAuditFile(int pid) {
    const std::vector<std::string> files = FilesIn(AuditFolder());
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return "<not one file>";
    const std::regex name("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}h[0-9]{2}m[0-9]{2}s_[0-9a-f]{4,32}-" +
                          std::to_string(pid) + "_perfos\\.log");
    EXPECT_TRUE(std::regex_match(files[0], name)) << files[0];
    return VelReadWholeFile(AuditFolder() + "/" + files[0]);
  }

  VelTestFolder _folder;
};

TEST_F(AuditLogProcessTest, RecordsOfThemePerfoAreWrittenOneLineEach) {
  const std::string traces = _folder.File("traces.xml");
  AuditChildRun run = Run({"records"}, {{"BRANNOCK_XML_TRACES", traces}});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "file=1\n");
  const std::vector<std::string> lines = SplitLines(OnlyAuditFile(run.pid));
  const std::regex time("Time=[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}-[0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M;.*");
  std::vector<std::string> rest;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.rfind("Time=T;", 0) == 0 || std::regex_match(line, time)) << line;
    rest.push_back(WithoutClock(line.substr(line.find(';'))));
  }
  EXPECT_EQ(rest, (std::vector<std::string>{
                      ";Time_t=<clock>;Operation=Open;A=B",
                      ";Time_t=<clock>;Operation=Dummy;abc;C=D",
                      ";Time_t=<clock>;Operation=Format;F=%s%n%d",
                      ";Time_t=<clock>;Operation=Break;Note=two\\nlines\\r\\n",
                      ";Time_t=<clock>;Operation=Command;PLMCommandEnd=12.5",
                      ";Time_t=<clock>;Operation=Text;Z=z",
                  }));
  // The end of a command also goes to the XML traces.
  const std::string xml = VelReadWholeFile(traces);
  EXPECT_NE(xml.find("<PLMQuery level=\"Info\" domain=\"ITG\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(">12.5&#10;</PLMQuery>"), std::string::npos) << xml;
}

TEST_F(AuditLogProcessTest, TwoManagersAppendToOneFileMadeOnce) {
  ASSERT_FALSE(std::filesystem::exists(Temp()));  // made by the first manager
  AuditChildRun run = Run({"two-managers"});
  ASSERT_EQ(run.exitCode, 0);
  std::vector<std::string> numbers;
  for (const std::string& line : SplitLines(OnlyAuditFile(run.pid))) numbers.push_back(line.substr(line.rfind(';')));
  EXPECT_EQ(numbers, (std::vector<std::string>{";N=1", ";N=2", ";N=3", ";N=4"}));
}

TEST_F(AuditLogProcessTest, ProgramsTheProcessStartsDoNotInheritTheAuditFile) {
  AuditChildRun run = Run({"inherited"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "file=1\ninherited=0\n");
}

TEST_F(AuditLogProcessTest, SwitchIsReadWhenTheLibraryIsLoaded) {
  // Defined, whatever its value: no folder, no file.
  for (const char* value : {"1", "0", ""}) {
    AuditChildRun run = Run({"records"}, {{"DEACTIVATE_PERFO_LOGS", value}});
    ASSERT_EQ(run.exitCode, 0) << value;
    EXPECT_EQ(run.output, "file=0\n") << value;
    EXPECT_TRUE(FilesIn(Temp()).empty()) << value;
  }
  // Set after the load: the log stays on.
  AuditChildRun late = Run({"late-switch"});
  ASSERT_EQ(late.exitCode, 0);
  EXPECT_EQ(late.output, "file=1\n");
  EXPECT_EQ(SplitLines(OnlyAuditFile(late.pid)).size(), 1u);
}

TEST_F(AuditLogProcessTest, NoUsableTempFolderMeansNoAuditFile) {
  ASSERT_TRUE(VelWriteWholeFile(_folder.File("plain"), "x"));
  ASSERT_TRUE(VelWriteWholeFile(_folder.File("blocked"), ""));
  std::filesystem::create_directory(_folder.File("taken"));
  ASSERT_TRUE(VelWriteWholeFile(_folder.File("taken/AuditOrb"), "x"));
  // A link in the folder's place, to a folder the log must not reach.
  std::filesystem::create_directory(_folder.File("elsewhere"));
  std::filesystem::create_directory(_folder.File("linked"));
  std::filesystem::create_directory_symlink(_folder.File("elsewhere"), _folder.File("linked/AuditOrb"));
  // Another user's folder (only root can make one here).
  const bool root = geteuid() == 0;
  std::filesystem::create_directories(_folder.File("foreign/AuditOrb"));
  if (root) {
    ASSERT_EQ(chown(_folder.File("foreign/AuditOrb").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;  // VelTemp absent when not given
  } cases[] = {
      {"unset", {}},
      {"empty", {{"VelTemp", ""}}},
      {"a file", {{"VelTemp", _folder.File("plain")}}},
      {"under a file", {{"VelTemp", _folder.File("blocked/temp")}}},
      {"AuditOrb a file", {{"VelTemp", _folder.File("taken")}}},
      {"AuditOrb a link", {{"VelTemp", _folder.File("linked")}}},
      {"AuditOrb another user's", {{"VelTemp", _folder.File(root ? "foreign" : "linked")}}},
  };
  const std::vector<std::string> before = FilesIn(_folder.Path());
  for (const Case& c : cases) {
    AuditChildRun run = RunAuditChild({"records"}, c.settings);
    ASSERT_EQ(run.exitCode, 0) << c.name;
    EXPECT_EQ(run.output, "file=0\n") << c.name;
    // Nowhere else either: not at the root, not in the working folder.
    const std::regex own(".*-" + std::to_string(run.pid) + "_perfos\\.log");
    for (const char* folder : {"/", "."})
      for (const std::string& name : FilesIn(folder)) EXPECT_FALSE(std::regex_match(name, own)) << c.name;
  }
  EXPECT_EQ(FilesIn(_folder.Path()), before);
  EXPECT_EQ(VelReadWholeFile(_folder.File("taken/AuditOrb")), "x");
  EXPECT_TRUE(FilesIn(_folder.File("elsewhere")).empty());
  EXPECT_TRUE(FilesIn(_folder.File("foreign/AuditOrb")).empty());
}

TEST_F(AuditLogProcessTest, TheLogAndItsFolderAreTheOwnersOnly) {
  const mode_t before = umask(0);  // the child inherits the most open mask
  AuditChildRun run = Run({"records"});
  umask(before);
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> files = FilesIn(AuditFolder());
  ASSERT_EQ(files.size(), 1u);
  struct stat folder, file;
  ASSERT_EQ(stat(AuditFolder().c_str(), &folder), 0);
  ASSERT_EQ(stat((AuditFolder() + "/" + files[0]).c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

// Every line whole, each written once, none missing.
void ExpectAllLines(const std::string& text, int processes, int threads, int lines) {
  std::set<std::tuple<int, int, int>> seen;
  size_t bad = 0;
  for (const std::string& line : SplitLines(text)) {
    AuditLogLineWriter writer;
    if (!ParseAuditLogLine(line, writer)) {
      if (++bad <= 3) ADD_FAILURE() << "torn line: " << line.substr(0, 200);
      continue;
    }
    EXPECT_TRUE(seen.emplace(writer.process, writer.thread, writer.sequence).second);
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(seen.size(), size_t(processes * threads * lines));
  for (const auto& [process, thread, sequence] : seen) {
    EXPECT_LT(process, processes);
    EXPECT_LT(thread, threads);
    EXPECT_LT(sequence, lines);
  }
}

TEST_F(AuditLogProcessTest, FirstManagersOnManyThreadsShareOneFile) {
  AuditChildRun run = Run({"lines", "8", "100"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "file=1\n");
  ExpectAllLines(OnlyAuditFile(run.pid), 1, 8, 100);
}

TEST_F(AuditLogProcessTest, LinesOfEightThreadsInTwoProcessesNeverInterleave) {
  AuditChildRun run = Run({"lines", "8", "200", "fork"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "file=1\n");
  ExpectAllLines(OnlyAuditFile(run.pid), 2, 8, 200);
}

}  // namespace
