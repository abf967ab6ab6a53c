// The timing of a recorded session: when each exchange began and how long
// it took, kept in the recording under a clock the test drives, read back
// by the tools' reading layer, and used to pace a replay (the waits are
// asked of the clock, never made on real time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ExchangeIndex.h"
#include "RecordingFile.h"
#include "ReplayTestUtil.h"
#include "VelOmyExchangeClock.h"
#include "VelOmyExchangeTiming.h"
#include "VelOmyStorageHandler.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"
#include "VelToolRun.h"

namespace {

// A clock that says what the test sets, and keeps the waits asked of it
// (each wait moves its monotonic time on).
class FakeClock : public VelOmyExchangeClock {
 public:
  // Installing hands back the clock that was in force, and the destructor puts that one back. Fake
  // clocks must therefore end in the reverse order of their making, or a clock already gone would
  // be put back in force.
  FakeClock() { _previous = Install(this); }
  ~FakeClock() override { Install(_previous); }
  int64_t WallMicroseconds() override { return wall; }
  int64_t MonotonicMicroseconds() override { return monotonic; }
  // Returns at once. Moving the monotonic time on lets code that reads it after waiting find the
  // time passed, while the wall time stays where the test set it.
  void Wait(int64_t microseconds) override {
    waits.push_back(microseconds);
    monotonic += microseconds;
  }
  int64_t wall = 0, monotonic = 0;
  std::vector<int64_t> waits;

 private:
  VelOmyExchangeClock* _previous = nullptr;
};

const int64_t kStart = 1767225600000000;  // 2026-01-01 00:00:00 UTC

// One exchange through `factory`, with the clock set at each step: the
// query begins at `begin`, the answer ends at `begin + took`.
HRESULT TimedExchange(VelIOmyTubeFactory* factory, Parameters& parameters, FakeClock& clock,
                      int64_t wall, int64_t begin, int64_t took, const VelComSidlMessage& query) {
  // Both times are set before the tube exists, so whichever later step reads the clock for the
  // start finds these values.
  clock.wall = wall;
  clock.monotonic = begin;
  VelIComSidlStreamTube* raw = nullptr;
  HRESULT hr = factory->CreateTube(parameters.Get(), &raw);
  if (FAILED(hr)) return hr;
  Ref<VelIComSidlStreamTube> tube(raw);
  VelIComSidlOutputStream* q = nullptr;
  if (FAILED(hr = tube->GetQueryStream(&q))) return hr;
  Ref<VelIComSidlOutputStream> qs(q);
  hr = q->BeginStream();
  // Items go out as strings whatever their kind, so the query must come from Texts. After the
  // first failure the remaining writes are skipped and hr keeps that failure.
  for (const VelComSidlItem& item : query)
    if (SUCCEEDED(hr)) hr = q->WriteString(VelUnicodeString(item.bytes));
  if (SUCCEEDED(hr)) hr = q->EndStream();
  if (FAILED(hr)) return hr;
  // The time moves on only here, after the query has ended and before the answer is asked for, so
  // the whole of `took` lies between the two. With begin 401000 and took 1500 the answer is
  // fetched at 402500.
  clock.monotonic = begin + took;
  VelIComSidlInputStream* a = nullptr;
  if (FAILED(hr = tube->GetAnswerStream(&a))) return hr;
  Ref<VelIComSidlInputStream> as(a);
  if (FAILED(hr = a->BeginStream())) return hr;
  VelUnicodeString text;
  // The answer is read as one string for each query item, since the loopback tube gives back what
  // it was sent. The texts are not compared here, only the results of the reads.
  for (size_t i = 0; i < query.size(); ++i)
    if (FAILED(hr = a->ReadString(text))) return hr;
  return a->EndStream();
}

VelComSidlMessage Texts(std::initializer_list<const char*> texts) {
  VelComSidlMessage items;
  for (const char* t : texts) items.push_back(VelComSidlItem::String(t));
  return items;
}

class Timing : public testing::Test {
 protected:
  void SetUp() override {
    // The file is created empty before a manager is given its path.
    path = folder.File("timed.vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    // With this kind of tube the recorded answer repeats the query, which is why the replay tests
    // can use the query as the expected answer.
    parameters.Set("SidlTubeKind", "loopback");
  }

  // A session of three exchanges recorded under the fake clock.
  void RecordSession() {
    // Manager and factory last only as long as this function, so a test opens the path after both
    // have gone out of scope.
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionRecordingManager", path));
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    for (const Step& s : steps) {
      parameters.Set("SidlProcessorClass", s.processorClass);
      ASSERT_EQ(TimedExchange(factory.get(), parameters, clock, s.wall, s.begin, s.took, s.query),
                S_OK);
    }
  }

  struct Step {
    const char* processorClass;
    int64_t wall, begin, took;
    VelComSidlMessage query;
  };
  // Wall and monotonic starts keep the same distances: 400000 from the first to the second,
  // 2000000 from the first to the third. P comes twice so that its statistics cover two durations,
  // and the third duration is 0 to tell a recorded zero from no timing at all. The texts expected
  // from the tools are worked out from these numbers, so a change here must be carried over there.
  const std::vector<Step> steps = {
      {"P", kStart, 1000, 250000, Texts({"select part"})},
      {"Q", kStart + 400000, 401000, 1500, Texts({"bom of 4711"})},
      {"P", kStart + 2000000, 2001000, 0, Texts({"select doc"})},
  };
  // As a member it is installed before SetUp runs and stays until the fixture is destroyed, so it
  // covers recording and replay alike.
  FakeClock clock;
  VelTestFolder folder;
  std::string path;
  Parameters parameters;
};

TEST_F(Timing, EachExchangeKeepsWhenItBeganAndHowLongItTook) {
  RecordSession();
  RecordingFile file;
  ASSERT_EQ(file.Open(path), S_OK);
  ExchangeIndex index;
  ASSERT_EQ(index.Read(file), S_OK);
  ASSERT_EQ(index.Exchanges().size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // The word struct is needed because the function Exchange in the test helpers hides the type
    // of the same name.
    const struct Exchange& e = index.Exchanges()[i];
    // This asks whether a value is present, not whether it is nonzero, so the third exchange with
    // its duration of 0 passes. It must come before the values are read through `*`.
    ASSERT_TRUE(e.startMicroseconds && e.durationMicroseconds);
    EXPECT_EQ(*e.startMicroseconds, steps[i].wall);
    EXPECT_EQ(*e.durationMicroseconds, steps[i].took);
  }
}

TEST_F(Timing, ARecordingWithoutTimingOrWithBadTimingHasNone) {
  RecordSession();
  // The timing of one exchange of another size, of another kind of
  // version, and with a negative duration; a fourth exchange kept none.
  const struct {
    const char* stream;
    std::string bytes;
  } damaged[] = {
      {"0001_P", std::string("\x01\x02\x03", 3)},
      {"0002_Q", [] {
         // Only the first byte is changed. The size and the remaining bytes are those of a good
         // encoding, so the first byte alone must cause the refusal.
         std::string b = VelOmyExchangeTiming{kStart, 5}.Encode();
         b[0] = 2;
         return b;
       }()},
      {"0003_P", VelOmyExchangeTiming{kStart, -5}.Encode()},
  };
  {
    // The handlers live in this block so that they are gone before the recording is opened again
    // for reading.
    Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    Ref<VelOmyStorageHandler> timing(root->OpenStorage("Timing", VEL_STG_READWRITE, 1));
    ASSERT_NE(timing, nullptr);
    for (const auto& d : damaged) {
      Ref<VelOmyStreamHandler> stream(timing->OpenStream(d.stream, VEL_STG_READWRITE));
      ASSERT_NE(stream, nullptr);
      // The old content is cut off first. Otherwise writing three bytes would leave the rest of
      // the longer old timing behind them, and the size would still be right.
      stream->GetStream()->SetSize(0);
      stream->GetStream()->Write(d.bytes.data(), uint32_t(d.bytes.size()), nullptr);
      VelOmyStreamHandler* one[] = {stream.get()};
      ASSERT_EQ(VelOmyStreamHandler::CommitStreams(one, 1), S_OK);
    }
  }
  RecordingFile file;
  ASSERT_EQ(file.Open(path), S_OK);
  ExchangeIndex index;
  // Damaged timing does not make the reading fail; the exchanges are still indexed.
  ASSERT_EQ(index.Read(file), S_OK);
  for (const struct Exchange& e : index.Exchanges()) {
    // Start and duration are dropped together: the third exchange has a good start, yet its
    // negative duration costs it both.
    EXPECT_FALSE(e.startMicroseconds) << e.key;
    EXPECT_FALSE(e.durationMicroseconds) << e.key;
  }
}

TEST_F(Timing, AReplayIsPacedAsTheSettingSays) {
  RecordSession();
  // A number multiplies the recorded duration: for 250000, pace 2 gives 500000 and pace 0.5 gives
  // 125000. The third exchange took 0 and so adds no entry, not even a wait of 0.
  const struct {
    const char* pace;
    std::vector<int64_t> waits;  // asked of the clock, one per exchange that waits
  } cases[] = {
      {"none", {}},
      {"", {}},
      {"recorded", {250000, 1500}},
      {"2", {500000, 3000}},
      {"0.5", {125000, 750}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pace);
    // The setting must be in force before the manager is created, and each case makes a new
    // manager so that the replay begins again at the first exchange.
    ScopedSetting pace("BRANNOCK_REPLAY_PACE", c.pace);
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", path));
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    TestReporter reporter;
    factory->SetErrorReporter(&reporter);
    clock.waits.clear();
    for (const Step& s : steps) {
      parameters.Set("SidlProcessorClass", s.processorClass);
      // The same time for each exchange, unlike any recorded start, shows that only elapsed time
      // counts. Nothing moves the clock between query and answer, so the full duration is left to
      // wait.
      clock.monotonic = 7000000;
      Seen seen = Exchange(factory.get(), parameters.Get(), s.query, s.query);
      EXPECT_EQ(seen.items, LinesOf(s.query));
    }
    EXPECT_EQ(clock.waits, c.waits);
    EXPECT_TRUE(reporter.heard.empty());
    // The reporter is declared after the factory and so is destroyed before it; the factory must
    // let go of the pointer first.
    factory->SetErrorReporter(nullptr);
  }
}

TEST_F(Timing, AReplayWaitsOnlyForWhatIsLeftOfTheRecordedTime) {
  RecordSession();
  ScopedSetting pace("BRANNOCK_REPLAY_PACE", "recorded");
  Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", path));
  Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
  ASSERT_NE(factory, nullptr);
  // The client takes 100 ms between the query and the answer of the first
  // exchange (recorded: 250 ms), and 2 ms for the second (recorded: 1.5 ms).
  parameters.Set("SidlProcessorClass", "P");
  ASSERT_EQ(TimedExchange(factory.get(), parameters, clock, kStart, 0, 100000, steps[0].query),
            S_OK);
  parameters.Set("SidlProcessorClass", "Q");
  ASSERT_EQ(TimedExchange(factory.get(), parameters, clock, kStart, 0, 2000, steps[1].query), S_OK);
  // The first exchange has 250000 - 100000 = 150000 left. The second has already used 2000 of its
  // 1500, so no wait is asked. The list was not cleared after the recording, so this also shows
  // that recording asks for none.
  EXPECT_EQ(clock.waits, (std::vector<int64_t>{150000}));
}

TEST_F(Timing, APaceThatIsNoneOfTheFormsIsReportedEscapedAndReplaysAtOnce) {
  RecordSession();
  // The last value carries an escape character and a line break in front of a word that would be
  // accepted alone.
  for (const char* value : {"fast", "-1", "0", "1e9", "2x", "\x1b[2J\nrecorded"}) {
    SCOPED_TRACE(value);
    ScopedSetting pace("BRANNOCK_REPLAY_PACE", value);
    // The capture has to exist before the manager, because the report is already there once the
    // factory is obtained, before any exchange.
    VelReportCapture reports;
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", path));
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    const std::string& message = reports.reports[0].message;
    EXPECT_NE(message.find("BRANNOCK_REPLAY_PACE"), std::string::npos) << message;
    // The setting's name must appear in the message, but neither control character may reach it
    // raw.
    EXPECT_EQ(message.find_first_of("\x1b\n"), std::string::npos) << message;
    clock.waits.clear();
    parameters.Set("SidlProcessorClass", "P");
    EXPECT_EQ(Exchange(factory.get(), parameters.Get(), steps[0].query, steps[0].query).items,
              LinesOf(steps[0].query));
    EXPECT_TRUE(clock.waits.empty());
  }
}

// The audit log of this process, as far as it is written.
std::string AuditLogText() {
  const char* temp = std::getenv("VelTemp");
  if (!temp) return "";
  // With an error code given, a folder that does not exist yields no entries instead of an
  // exception, and the result is an empty text.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(temp) / "AuditOrb", error))
    if (entry.path().string().find("_perfos.log") != std::string::npos)
      return VelReadWholeFile(entry.path().string());
  return "";
}

// The arguments reach the command line as they are, so callers must quote paths themselves.
VelToolRun Tool(const std::string& arguments) {
  return VelRunCommand(std::string(BRANNOCK_BIN_DIR) + "/brannock " + arguments);
}

TEST_F(Timing, TheToolsShowIt) {
  // The log may already hold lines of earlier sessions. Its length before the recording marks
  // where this session's lines begin, and the expected count of 3 audit lines rests on that cut.
  const std::string before = AuditLogText();
  RecordSession();
  const std::string after = AuditLogText();
  ASSERT_GT(after.size(), before.size()) << "no audit log";
  const std::string audit = folder.File("session_perfos.log");
  ASSERT_TRUE(VelWriteWholeFile(audit, after.substr(before.size())));
  const std::string file = VelShellQuote(path);
  const struct {
    const char* what;
    std::string arguments;
    // Each text is searched for as it stands in the output, column spacing included. P has the
    // durations 0 and 250 ms, and its median is shown as 0.000, the lower of the two and not their
    // mean; over all three exchanges the median is 1.500.
    std::vector<std::string> shown;
  } cases[] = {
      {"ls --long",
       "ls --long " + file,
       {"START", "DURATION",
        "Input      16      1  2026-01-01 00:00:00.000000 UTC  250.000 ms",
        "Output     16      1  2026-01-01 00:00:00.400000 UTC    1.500 ms"}},
      {"ls --long --json", "ls --long --json " + file,
       {"\"start_microseconds\":1767225600400000,\"duration_microseconds\":1500"}},
      {"dump", "dump " + file + " 0003_P_Output",
       {"exchange began 2026-01-01 00:00:02.000000 UTC, took 0.000 ms"}},
      {"dump --json", "dump --json " + file + " 0001_P_Input",
       {"\"start_microseconds\":1767225600000000,\"duration_microseconds\":250000"}},
      {"stats",
       "stats " + file,
       {"PROCESSOR  TIMED  MEDIAN ms   P95 ms   MAX ms", "P              2      0.000  250.000  250.000",
        "Q              1      1.500    1.500    1.500",
        "3 of 3 exchanges carry their timing in the recording"}},
      {"stats --json", "stats --json " + file,
       {"\"latency\":{\"P\":{\"count\":2,\"median_ms\":0.0,\"p95_ms\":250.0,\"max_ms\":250.0}"}},
      {"stats --audit", "stats " + file + " --audit " + VelShellQuote(audit),
       {"RecordedExchange      3      1.500  250.000  250.000", "3 audit lines, 0 without a duration"}},
      {"report", "report " + file + " -o " + VelShellQuote(folder.File("r.html")), {"3 exchanges"}},
      {"report --audit",
       "report " + file + " --audit " + VelShellQuote(audit) + " -o " + VelShellQuote(folder.File("a.html")),
       {"3 exchanges"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Error output is joined to the normal output so that a failing run shows its message in the
    // test result.
    const VelToolRun run = Tool(c.arguments + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    for (const std::string& text : c.shown) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  // Both pages are written by the report cases above, so they can be read only after the loop.
  const std::string page = VelReadWholeFile(folder.File("r.html"));
  EXPECT_NE(page.find("<section id=\"timeline\">"), std::string::npos);
  // The range runs from the first start to the third, two seconds later, which took no time.
  EXPECT_NE(page.find("2026-01-01 00:00:00 \u2192 00:00:02"), std::string::npos);
  const std::string audited = VelReadWholeFile(folder.File("a.html"));
  EXPECT_NE(audited.find("3 lines, 0 without a duration"), std::string::npos);
  // A recording made before the timing was kept shows none, and says so nowhere as an error.
  const std::string old = folder.File("old.vst");
  ASSERT_TRUE(VelWriteWholeFile(old, ""));
  {
    // This recording gets a Messages storage but no Timing one. The handlers are released by hand,
    // the inner before the root, before the tool opens the file.
    VelOmyStorageHandler* root = new VelOmyStorageHandler(old, VEL_STG_RECORD_DATA, 1);
    VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
    if (messages) messages->Release();
    root->Release();
  }
  const VelToolRun ls = Tool("ls --long " + VelShellQuote(old) + " 2>&1");
  EXPECT_EQ(ls.status, 0) << ls.out;
  const VelToolRun stats = Tool("stats " + VelShellQuote(old) + " 2>&1");
  EXPECT_EQ(stats.status, 0) << stats.out;
  // Without any timing the latency table is left out altogether, heading included.
  EXPECT_EQ(stats.out.find("TIMED"), std::string::npos) << stats.out;
}

}  // namespace
