// brannock report: the page a support engineer opens. The page itself is
// read as written (rows, the chart, what was left out, escaping, errors),
// and in a real browser, headless Chromium: the rows, processor classes and
// masked key of its DOM after the page's script ran, the filter taken from
// the address, damage shown, values from the file never run as markup, and
// a screenshot kept in the build folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include "ToolTestSupport.h"

namespace {

const char kChromium[] = "/usr/bin/chromium";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in `folder`; left out: "." and "..", and the journal files the
// storage keeps beside a recording it reads.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && !EndsWith(name, ".vst-wal") && !EndsWith(name, ".vst-shm"))
        names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One exchange row of a page or of its DOM.
struct Row {
  int position = 0;
  bool expandable = false;  // carries its items
  bool damaged = false;
  std::string processorClass;
  bool hidden = false;
  bool open = false;  // expanded
};

std::vector<Row> Rows(const std::string& html) {
  static const std::regex row(
      "<(details|div) id=\"x([0-9]+)\" class=\"x( bad)?( row)?\" data-class=\"([^\"]*)\"([^>]*)>");
  std::vector<Row> rows;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string rest = m[6];
    rows.push_back({std::stoi(m[2]), m[1] == "details", m[3].matched, m[5],
                    rest.find(" hidden=\"\"") != std::string::npos, rest.find(" open=\"\"") != std::string::npos});
  }
  return rows;
}

std::vector<std::string> VisibleClasses(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows)
    if (!r.hidden) out.push_back(r.processorClass);
  return out;
}

// The processes whose command line holds `mark` (a profile folder of ours).
std::vector<pid_t> ProcessesWith(const std::string& mark) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const std::string command = VelReadWholeFile("/proc/" + std::string(entry->d_name) + "/cmdline");
    const std::string status = VelReadWholeFile("/proc/" + std::string(entry->d_name) + "/stat");
    if (command.find(mark) != std::string::npos && status.find(") Z") == std::string::npos)
      found.push_back(pid_t(pid));
  }
  closedir(proc);
  return found;
}

// Headless Chromium, one run bounded in time, with a profile folder of its
// own; nothing of it is left running afterwards.
class Browser {
 public:
  static bool Available() { return access(kChromium, X_OK) == 0; }

  explicit Browser(const VelTestFolder& folder) : _folder(folder), _profile(folder.File("chromium-profile")) {}

  // The DOM of `page` (with `fragment`, "#class=P") after its script ran.
  std::string Dom(const std::string& page, const std::string& fragment = "") {
    const std::string out = _folder.File("dom.html");
    Run({"--dump-dom", "file://" + page + fragment}, out);
    return VelReadWholeFile(out);
  }

  // A PNG of `page` at `width` x `height`.
  bool Screenshot(const std::string& page, const std::string& png, int width, int height) {
    ::unlink(png.c_str());
    Run({"--screenshot=" + png, "--window-size=" + std::to_string(width) + "," + std::to_string(height),
         "--hide-scrollbars", "file://" + page},
        _folder.File("screenshot.out"));
    const std::string bytes = VelReadWholeFile(png);
    return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  }

  // Whatever of this browser still runs, ended (and told to the test). A
  // process of the run's group was killed with it and may still be on its
  // way out on a busy machine: it gets a few seconds to be gone (its exit
  // waited for on a pidfd, no polling) before it counts as left behind.
  std::vector<pid_t> LeftBehind() {
    std::vector<pid_t> left;
    for (pid_t pid : ProcessesWith(_profile)) {
      const int exited = int(syscall(SYS_pidfd_open, pid, 0));
      if (exited < 0) continue;  // gone already
      pollfd wait = {exited, POLLIN, 0};
      if (poll(&wait, 1, 5000) != 1) {
        left.push_back(pid);
        ::kill(pid, SIGKILL);
      }
      close(exited);
    }
    return left;
  }

 private:
  void Run(const std::vector<std::string>& arguments, const std::string& out) {
    std::vector<std::string> all = {"timeout",       "-k",         "5",
                                    "60",            kChromium,    "--headless=new",
                                    "--no-sandbox",  "--disable-gpu", "--no-first-run",
                                    "--disable-extensions", "--user-data-dir=" + _profile};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t pid = fork();
    if (pid == 0) {
      // Its own process group, so that everything it starts ends with it.
      setpgid(0, 0);
      FILE* o = freopen(out.c_str(), "w", stdout);
      FILE* e = freopen("/dev/null", "w", stderr);
      (void)o;
      (void)e;
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("timeout", argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);  // what is left of its group
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "chromium failed or timed out: " << status;
  }

  const VelTestFolder& _folder;
  std::string _profile;
};

#define SKIP_WITHOUT_BROWSER()                                                                          \
  if (!Browser::Available())                                                                           \
  GTEST_SKIP() << kChromium << " is missing: the report is not checked in a browser (install the "     \
                  "Debian package chromium; scripts/setup.sh does)"

// A small session with what a report must show: secrets in a session
// header, a crunched query, an exchange without answer, a damaged record,
// and names and values that are markup.
class ReportOfSession : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("session.vst");
    page = folder.File("session.html");
    ASSERT_TRUE(MakeRecording(
        path, {
                  {"0001_LoginProcessor_Output",
                   RecordBytes().Int(1).Int(2).String("user=alice").String("scrKey=4711").Binary("LOGIN").End()},
                  {"0001_LoginProcessor_Input", RecordBytes().Int(0).String("welcome").End()},
                  {"0002_QueryProcessor_Output", RecordBytes().Binary("Crunch!SELECT 2").End()},
                  {"0002_QueryProcessor_Input", RecordBytes(true).Int(7).Double(2.5).End()},
                  {"0003_QueryProcessor_Output", RecordBytes().String("SELECT 3").End()},
                  {"0003_QueryProcessor_Input", RecordBytes().Int(3).Raw(std::string("\x03\xff\x00" "cut", 6)).Open()},
                  {"0004_<img src=x onerror=alert(1)>_Output",
                   RecordBytes().String("</script><script>document.title='owned'</script>").End()},
                  {"0005_QueryProcessor_Output", RecordBytes().String("no answer to this").End()},
                  {"2024-03-05__14h07__09sec_audit.log", "Them=Perfo;A=B\n"},
                  {"2024-03-05__14h20__11sec_audit.log", "Them=Perfo;C=D\n"},
              }));
  }
  VelTestFolder folder;
  std::string path, page;
};

TEST_F(ReportOfSession, ThePageAsWritten) {
  const ToolRun run = Brannock({"report", path, "-o", page});
  // Written, and the damage found makes the run a finding.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, page + ": 5 exchanges, 3 processor classes\n");
  EXPECT_EQ(run.err, "brannock: " + path + ": 1 stream is damaged (shown in the report)\n");
  const std::string html = VelReadWholeFile(page);
  ASSERT_FALSE(html.empty());
  // Nothing is left beside the page; it reads as any document does.
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"session.html", "session.vst"}));
  struct stat mode;
  ASSERT_EQ(::stat(page.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 0044, 0044u);

  const std::vector<Row> rows = Rows(html);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::string> classes = {"LoginProcessor", "QueryProcessor", "QueryProcessor",
                                            "&lt;img src=x onerror=alert(1)&gt;", "QueryProcessor"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].position, int(i + 1));
    EXPECT_TRUE(rows[i].expandable);
    EXPECT_EQ(rows[i].processorClass, classes[i]);
    EXPECT_EQ(rows[i].damaged, i == 2) << i;
  }
  EXPECT_NE(html.find("<dd id=\"exchange-count\">5</dd>"), std::string::npos);
  EXPECT_NE(html.find("<dd id=\"class-count\">3</dd>"), std::string::npos);
  EXPECT_NE(html.find("2024-03-05 14:07:09 \u2192 14:20:11 <small>(13 min 2 s)</small>"), std::string::npos);
  EXPECT_NE(html.find("<dd id=\"state\">1 damaged stream</dd>"), std::string::npos);
  EXPECT_NE(html.find("<code>0003_QueryProcessor_Input</code></a> a string of 255 bytes runs past the end"),
            std::string::npos);
  EXPECT_NE(html.find("<em class=\"crunch\">crunched</em>"), std::string::npos);
  EXPECT_NE(html.find(">scrambled</em>"), std::string::npos);
  EXPECT_NE(html.find("<em>no answer</em>"), std::string::npos);
  // Items: kinds, values, binaries as hex and text, the secret masked.
  EXPECT_NE(html.find("<span class=\"str secret\">scrKey=****</span>"), std::string::npos);
  EXPECT_EQ(html.find("4711"), std::string::npos);
  EXPECT_NE(html.find("4c 4f 47 49 4e"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"asc\">LOGIN</span>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"k\">double</td><td class=\"v\">2.5</td>"), std::string::npos);
  // Nothing from the file is markup; the only script is the page's own.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(Count(html, "<script"), 1u);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;script&gt;document.title=&#39;owned&#39;"), std::string::npos);
  // Every element closed where it was opened (a browser would otherwise move content around).
  for (const char* tag : {"div", "span", "em", "details", "summary", "section", "table", "tr", "td", "p", "code",
                          "svg", "a", "g", "ul", "li", "dl", "dd", "dt", "small", "pre"})
    EXPECT_EQ(Count(html, std::string("<") + tag + ">") + Count(html, std::string("<") + tag + " "),
              Count(html, std::string("</") + tag + ">"))
        << tag;
  // Self-contained: nothing is fetched.
  for (const char* outside : {"http:", "https:", "<link", "src=\"", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  const ToolRun shown = Brannock({"report", "--show-secrets", "--force", path, "-o", page});
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(VelReadWholeFile(page).find("<span class=\"str\">scrKey=4711</span>"), std::string::npos);
}

TEST_F(ReportOfSession, InABrowser) {
  SKIP_WITHOUT_BROWSER();
  ASSERT_EQ(Brannock({"report", path, "-o", page}).status, 1);
  Browser browser(folder);
  std::string dom = browser.Dom(page);
  std::vector<Row> rows = Rows(dom);
  ASSERT_EQ(rows.size(), 5u) << dom;
  EXPECT_EQ(VisibleClasses(rows).size(), 5u);
  EXPECT_NE(dom.find("5 of 5 exchanges shown"), std::string::npos);
  EXPECT_NE(dom.find("scrKey=****"), std::string::npos);
  EXPECT_EQ(dom.find("4711"), std::string::npos);
  // The damage, in the head, the table and the record.
  EXPECT_NE(dom.find("1 damaged stream"), std::string::npos);
  EXPECT_TRUE(rows[2].damaged);
  EXPECT_NE(dom.find("answer damaged"), std::string::npos);
  EXPECT_NE(dom.find("<p class=\"problem\">damaged: a string of 255 bytes runs past the end"), std::string::npos)
      << dom.substr(dom.find("class=\"problem\""), 200);
  // Markup from the file stayed text: no element made, no script run.
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_NE(dom.find("<title>Session report: "), std::string::npos);
  EXPECT_EQ(dom.find("<title>owned"), std::string::npos);

  // The filter and the search, from the address.
  struct Case {
    const char* fragment;
    std::vector<std::string> visible;
  };
  const Case cases[] = {
      {"#class=QueryProcessor", {"QueryProcessor", "QueryProcessor", "QueryProcessor"}},
      {"#class=LoginProcessor", {"LoginProcessor"}},
      {"#q=no%20answer%20to", {"QueryProcessor"}},
      {"#class=QueryProcessor&q=select%203", {"QueryProcessor"}},
      {"#q=nothing%20like%20this", {}},
      {"#class=NoSuchProcessor", {"LoginProcessor", "QueryProcessor", "QueryProcessor",
                                  "&lt;img src=x onerror=alert(1)&gt;", "QueryProcessor"}},
  };
  for (const Case& c : cases) {
    dom = browser.Dom(page, c.fragment);
    EXPECT_EQ(VisibleClasses(Rows(dom)), c.visible) << c.fragment;
    EXPECT_NE(dom.find(std::to_string(c.visible.size()) + " of 5 exchanges shown"), std::string::npos)
        << c.fragment;
  }

  // A bar of the chart leads to its row, which opens; the others stay closed.
  rows = Rows(browser.Dom(page, "#x3"));
  ASSERT_EQ(rows.size(), 5u);
  for (const Row& r : rows) EXPECT_EQ(r.open, r.position == 3) << r.position;
  EXPECT_EQ(browser.LeftBehind(), std::vector<pid_t>());
}

TEST(BrannockReport, DemoRecordingInABrowser) {
  SKIP_WITHOUT_BROWSER();
  VelTestFolder folder;
  const std::string recording = folder.File("demo.vst"), page = folder.File("demo.html");
  ASSERT_EQ(Brannock({"demo", recording}).status, 0);
  const ToolRun run = Brannock({"report", recording, "-o", page});
  ASSERT_EQ(run.status, 0) << run.err;
  Browser browser(folder);
  std::string dom = browser.Dom(page);
  const std::vector<Row> rows = Rows(dom);
  const std::vector<std::string> classes = {"QueryProcessor", "QueryProcessor", "ExpandProcessor", "QueryProcessor",
                                            "LogoutProcessor"};
  EXPECT_EQ(VisibleClasses(rows), classes);
  for (const char* name : {"QueryProcessor<span class=\"count\">3</span>", "ExpandProcessor<span class=\"count\">1",
                           "LogoutProcessor<span class=\"count\">1", "every record whole",
                           "SELECT name, rev FROM part WHERE id = 42", "<option value=\"ExpandProcessor\">"})
    EXPECT_NE(dom.find(name), std::string::npos) << name;
  EXPECT_EQ(Count(dom, "<em class=\"crunch\">crunched</em>"), 2u);
  dom = browser.Dom(page, "#class=QueryProcessor");
  EXPECT_EQ(VisibleClasses(Rows(dom)), std::vector<std::string>(3, "QueryProcessor"));

  // The screenshot stays in the build folder for people to look at.
  const std::string artefacts = std::string(BRANNOCK_BIN_DIR) + "/../report";
  ::mkdir(artefacts.c_str(), 0755);
  EXPECT_TRUE(browser.Screenshot(page, artefacts + "/demo-report.png", 1280, 1100));
  EXPECT_TRUE(VelWriteWholeFile(artefacts + "/demo-report.html", VelReadWholeFile(page)));
  EXPECT_EQ(browser.LeftBehind(), std::vector<pid_t>());
}

// A long session: the items of the first exchanges only, a line saying what
// was left out and how to see it, a chart of bounded size.
TEST(BrannockReport, LongSessionStaysSmall) {
  VelTestFolder folder;
  const std::string path = folder.File("long.vst"), page = folder.File("long.html");
  const int exchanges = 2500;
  std::vector<NamedStream> streams;
  for (int i = 1; i <= exchanges; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d_%s_Output", i, i % 3 ? "QueryProcessor" : "ExpandProcessor");
    streams.push_back({name, RecordBytes().String("query " + std::to_string(i)).Binary(std::string(size_t(i % 97), 'x')).End()});
  }
  ASSERT_TRUE(MakeRecording(path, streams));
  const ToolRun run = Brannock({"report", "--items", "40", path, "-o", page});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = VelReadWholeFile(page);
  const std::vector<Row> rows = Rows(html);
  ASSERT_EQ(rows.size(), size_t(exchanges));
  for (const Row& r : rows) EXPECT_EQ(r.expandable, r.position <= 40) << r.position;
  EXPECT_NE(html.find("The items of the first 40 exchanges are in this page; the other 2\u2009460 are listed without "
                      "them. <code>brannock dump " + path + " NAME</code>"),
            std::string::npos);
  // 2500 exchanges on 1112 columns: three a bar, 834 bars.
  EXPECT_NE(html.find("each bar stands for 3 consecutive exchanges"), std::string::npos);
  const size_t svgStart = html.find("<svg"), svgEnd = html.find("</svg>");
  ASSERT_NE(svgStart, std::string::npos);
  EXPECT_EQ(Count(html.substr(svgStart, svgEnd - svgStart), "<a href=\"#x"), 834u);
  EXPECT_NE(html.find("<a href=\"#x2500\">"), std::string::npos);
  // Rows past the first ones still tell their preview and sizes.
  EXPECT_NE(html.find("<span>query 2500</span></div>"), std::string::npos);

  // Every row carries its items when asked.
  ASSERT_EQ(Brannock({"report", "--force", "--items", "3000", path, "-o", page}).status, 0);
  const std::string all = VelReadWholeFile(page);
  EXPECT_EQ(Rows(all).size(), size_t(exchanges));
  EXPECT_EQ(all.find("id=\"left-out\""), std::string::npos);
  EXPECT_EQ(Count(all, "<details"), size_t(exchanges));
}

// Long values are shown by their start, with the count of what was left out.
TEST(BrannockReport, LongValuesByTheirStart) {
  VelTestFolder folder;
  const std::string path = folder.File("s.vst"), page = folder.File("s.html");
  std::string binary(100000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i % 251);
  ASSERT_TRUE(MakeRecording(path, {{"0001_P_Output", RecordBytes().String(std::string(5000, 'a')).Binary(binary).End()}}));
  ASSERT_EQ(Brannock({"report", path, "-o", page}).status, 0);
  const std::string html = VelReadWholeFile(page);
  EXPECT_NE(html.find(std::string(2048, 'a') + "</span> <span class=\"cut\">\u2026 2\u2009952 more bytes (5\u2009000 in all)"),
            std::string::npos);
  EXPECT_EQ(html.find(std::string(2049, 'a')), std::string::npos);
  EXPECT_NE(html.find("<span class=\"len\">100\u2009000 bytes</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"off\">00f0  </span>f0 f1 f2"), std::string::npos);
  EXPECT_EQ(html.find("<span class=\"off\">0100  </span>"), std::string::npos);
  EXPECT_NE(html.find("\u2026 99\u2009744 more bytes (brannock export has every byte)"), std::string::npos);
}

TEST(BrannockReport, DurationsAndTimesOfTheAuditLog) {
  VelTestFolder folder;
  const std::string path = folder.File("s.vst"), page = folder.File("s.html"), audit = folder.File("audit.log");
  ASSERT_TRUE(MakeRecording(path, {{"0001_P_Output", RecordBytes().Int(1).End()}}));
  ASSERT_TRUE(VelWriteWholeFile(audit,
                                "Them=Perfo;Time=03.05.2024-02:30:00 PM;Operation=Open <b>;Duration=12.5\n"
                                "Them=Perfo;Time=03.05.2024-02:31:40 PM;Operation=Open <b>;Duration=30\n"
                                "Them=Perfo;Time=03.05.2024-02:32:00 PM;Operation=Save;Duration=4\n"
                                "Them=Perfo;Time=not a time;Operation=Save\n"));
  ASSERT_EQ(Brannock({"report", "--audit", audit, path, "-o", page}).status, 0);
  const std::string html = VelReadWholeFile(page);
  EXPECT_NE(html.find("2024-03-05 14:30:00 \u2192 14:32:00 <small>(2 min 0 s)</small>"), std::string::npos);
  EXPECT_NE(html.find("4 lines, 1 without a duration"), std::string::npos);
  EXPECT_NE(html.find(">Open &lt;b&gt;</text>"), std::string::npos);
  EXPECT_NE(html.find("2\u00d7  median 12.5  p95 30.0  max 30.0 ms"), std::string::npos);
  EXPECT_NE(html.find("1\u00d7  median 4.00  p95 4.00  max 4.00 ms"), std::string::npos);
  // Without the audit log the page has no durations and says where times come from.
  ASSERT_TRUE(MakeRecording(folder.File("t.vst"), {{"0001_P_Output", RecordBytes().Int(1).End()}}));
  ASSERT_EQ(Brannock({"report", "--force", folder.File("t.vst"), "-o", page}).status, 0);
  const std::string plain = VelReadWholeFile(page);
  EXPECT_EQ(plain.find("id=\"durations\""), std::string::npos);
  EXPECT_NE(plain.find("not recorded (no log-info stream, no audit log given)"), std::string::npos);
}

// Damaged storage files (cut, flipped, not a storage): the report never
// crashes nor changes the file; it is written and shows the damage, or the
// file is refused with one line and no page. A file that verify finds sound
// is reported whole.
TEST(BrannockReport, DamagedFiles) {
  VelTestFolder folder;
  const std::string goodPath = folder.File("good.vst");
  std::vector<NamedStream> streams;
  for (int i = 1; i <= 4; ++i) {
    streams.push_back({"000" + std::to_string(i) + "_P_Output",
                       RecordBytes().Int(1).Int(1).String("scrKey=77").Binary(std::string(500 * i, char('a' + i))).End()});
    streams.push_back({"000" + std::to_string(i) + "_P_Input", RecordBytes().Int(i).String("answer").End()});
  }
  ASSERT_TRUE(MakeRecording(goodPath, streams));
  const std::string good = VelReadWholeFile(goodPath);
  std::vector<std::pair<std::string, std::string>> damaged = {{"text", std::string(5000, 't')}};
  for (size_t cut : {size_t(0), size_t(60), size_t(4096), good.size() / 2, good.size() - 1})
    damaged.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
  for (size_t at = 0; at < good.size(); at += at < 100 ? 13 : 1531) {
    std::string bytes = good;
    bytes[at] = char(bytes[at] ^ 0x5a);
    damaged.push_back({"flip at " + std::to_string(at), bytes});
  }
  int written = 0, refused = 0, shown = 0;
  for (size_t n = 0; n < damaged.size(); ++n) {
    const auto& [what, bytes] = damaged[n];
    const std::string path = folder.File("bad" + std::to_string(n) + ".vst");
    const std::string page = folder.File("bad" + std::to_string(n) + ".html");
    ASSERT_TRUE(VelWriteWholeFile(path, bytes));
    const ToolRun run = Brannock({"report", path, "-o", page});
    ASSERT_TRUE(run.status == 0 || run.status == 1) << what << ": " << run.status << " " << run.err;
    EXPECT_TRUE(VelReadWholeFile(path) == bytes) << what << ": the report changed the file";
    const std::string html = VelReadWholeFile(page);
    if (html.empty()) {
      ++refused;
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(VelCountLines(run.err), 1u) << what << run.err;
      continue;
    }
    ++written;
    const bool whole = html.find("every record whole") != std::string::npos;
    EXPECT_EQ(whole, run.status == 0) << what << run.err;
    if (!whole) {
      ++shown;
      EXPECT_NE(html.find("<section id=\"damage\">"), std::string::npos) << what;
    }
    if (Brannock({"verify", path}).status == 0) {
      EXPECT_TRUE(whole) << what << ": sound to verify, damaged here";
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(shown, 0);
  std::printf("%zu damaged files: %d refused, %d written (%d showing damage)\n", damaged.size(), refused, written,
              shown);
}

// What cannot work fails with one line, loses nothing and leaves no page
// behind; a page already there is kept when a new one cannot be written.
TEST(BrannockReport, Errors) {
  VelTestFolder folder;
  const std::string path = folder.File("s.vst"), page = folder.File("s.html");
  ASSERT_TRUE(MakeRecording(path, {{"0001_P_Output", RecordBytes().Int(1).End()}}));
  const std::string recording = VelReadWholeFile(path);
  ASSERT_TRUE(VelWriteWholeFile(folder.File("not-a-recording"), "plain text, no storage"));
  ASSERT_TRUE(VelWriteWholeFile(page, "the page of before"));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string error;  // the start of the error line
  };
  const Case cases[] = {
      {"no output", {"report", path}, 2, "brannock: --output is required"},
      {"output is the recording", {"report", "--force", path, "-o", path}, 2,
       "brannock: " + path + ": is an input of the command (not overwritten)"},
      {"output exists", {"report", path, "-o", page}, 2, "brannock: " + page + ": exists (give --force to replace it)"},
      {"no recording", {"report", folder.File("missing.vst"), "-o", page}, 1, "brannock: " + folder.File("missing.vst")},
      {"not a recording", {"report", folder.File("not-a-recording"), "-o", page}, 1,
       "brannock: " + folder.File("not-a-recording") + ": "},
      {"audit log missing", {"report", "--audit", folder.File("none.log"), path, "-o", page}, 1,
       "brannock: " + folder.File("none.log") + ": cannot be read"},
      {"output folder missing", {"report", path, "-o", folder.File("no/such/folder/r.html")}, 1,
       "brannock: " + folder.File("no/such/folder/r.html") + ": cannot make "},
  };
  for (const Case& c : cases) {
    const ToolRun run = Brannock(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.compare(0, c.error.size(), c.error), 0) << c.what << ": " << run.err;
    EXPECT_EQ(VelCountLines(run.err), 1u) << c.what;
    EXPECT_EQ(VelReadWholeFile(path), recording) << c.what;
    EXPECT_EQ(VelReadWholeFile(page), "the page of before") << c.what;
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"not-a-recording", "s.html", "s.vst"})) << c.what;
  }
}

}  // namespace
