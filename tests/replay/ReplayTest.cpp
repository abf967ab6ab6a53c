// Recording a session and playing it again, as a client does it: the
// recording and replaying managers created by class name, their tube
// factories, the session's exchanges written and read through their tubes;
// the recording replayed with no server, queries changed in their header or
// their body, forwarded to the server, compared with its answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "ReplayTestUtil.h"
#include "VelComSidlServerProcess.h"
#include "VelComSidlTcpServer.h"
#include "VelIOmyOfflineDataAccess.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyRecordedSession.h"
#include "VelOmyStorageHandler.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"
#include "VelTestOutput.h"

namespace {

// The audit log of this process goes to a folder of the tests' own.
class AuditFolder : public testing::Environment {
 public:
  void SetUp() override {
    folder = std::make_unique<VelTestFolder>();
    // The variable has to be set before the first factory exists, as the audit file is made then.
    // Environments are set up before the first test runs, which ensures that order.
    setenv("VelTemp", folder->Path().c_str(), 1);
  }
  void TearDown() override { folder.reset(); }
  std::unique_ptr<VelTestFolder> folder;
};
// Registration happens while the program's globals are initialised, before the tests start.
// GoogleTest owns the object and deletes it; this pointer only lets AuditText find the folder.
AuditFolder* const kAuditFolder =
    static_cast<AuditFolder*>(testing::AddGlobalTestEnvironment(new AuditFolder));

std::string AuditText() {
  std::error_code error;
  const auto folder = std::filesystem::path(kAuditFolder->folder->Path()) / "AuditOrb";
  // The iterator takes an error code, so a folder that does not exist yet gives an empty loop and
  // an empty text instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().string().find("_perfos.log") != std::string::npos)
      return VelReadWholeFile(entry.path().string());
  return "";
}

struct Step {
  const char* processorClass;
  VelComSidlMessage query;
};

// A session of three processor classes; P twice; one query without a session header.
std::vector<Step> Session() {
  return {
      {"P", SessionQuery("alice", "K7", {"select part", " where id > 3"})},
      {"Q",
       {VelComSidlItem::Int(5), VelComSidlItem::String("bom of 4711"),
        VelComSidlItem::Double(2.5)}},  // no header
      {"P", SessionQuery("alice", "K7", {"select doc", " where id = 9"})},
      {"LogoutProcessor", SessionQuery("alice", "K7", {"bye"})},
  };
}

// The stream names of a recording, in the order they were made.
std::vector<std::string> StreamNames(const std::string& path) {
  Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  Ref<VelOmyStorageHandler> messages(
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr);
  std::vector<std::string> names;
  if (!messages) return names;
  PLMMaintenanceMessageStorage storage(messages.get());
  PLMMaintenanceMessageIterator iterator(storage);
  PLMMaintenanceMessageStreamId id;
  // The iterator answers S_OK for each stream it delivers and something else at the end. A listing
  // that breaks off with an error therefore shows here as a shorter list of names.
  while (iterator.GetNextMessageStreamId(id) == S_OK)
    names.push_back(id.ConvertToString().GetUTF8());
  return names;
}

// The lines of the record `name` of a recording.
Lines Recorded(const std::string& path, const std::string& name) {
  Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  Ref<VelOmyStorageHandler> messages(
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr);
  if (!messages) return {"no recording"};
  Ref<VelOmyStreamHandler> stream(messages->OpenStream(name, VEL_STG_READ));
  if (!stream) return {"no stream"};
  VelTestOutput* out = new VelTestOutput();
  {
    VelOmyEndianSafeStreamWithTypes record(stream.get());
    record.Extract(out);
  }
  // The lines are copied before Release, since `out` must not be touched after its last reference
  // is given up.
  Lines lines = LinesOf(out->items);
  out->Release();
  return lines;
}

// A recording made through the recording manager, over the TCP tube to a
// server the test starts, in a fresh folder; replays go to a port where no
// server listens.
class Replay : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("session.vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    ASSERT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR)), S_OK);
    live.Set("SidlTubeKind", "tcp")
        .Set("SidlHost", "127.0.0.1")
        .Set("SidlPort", std::to_string(server.Port()));
    Record(Session());
    // The port is kept apart because Nowhere still needs it after the server has been stopped.
    serverPort = server.Port();
  }

  void Record(const std::vector<Step>& steps) {
    // The manager and the factory live only as long as this call, so the recording is closed on
    // this side before a test lists it or replays it. An ASSERT that fails here leaves only this
    // method; in SetUp it also keeps the test body from running.
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionRecordingManager", path));
    ASSERT_NE(manager, nullptr);
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    for (const Step& step : steps) {
      live.Set("SidlProcessorClass", step.processorClass);
      Seen seen = Exchange(factory.get(), live.Get(), step.query, step.query);
      ASSERT_EQ(seen.query, S_OK) << step.processorClass;
      ASSERT_EQ(seen.items, LinesOf(step.query)) << step.processorClass;  // the server's echo
    }
  }

  // The replaying manager's factory, in the mode of the setting.
  Ref<VelIOmyTubeFactory> Replayer(const char* mode) {
    // The setting holds only until this method returns, so the factory must be asked for in here:
    // the replay mode is read at that point, as the tests of unknown modes show by the moment of
    // their report.
    ScopedSetting setting("BRANNOCK_REPLAY_MODE", mode);
    // The manager is kept in the fixture, and a second call drops the one before it. `replayer` is
    // declared after `reporter` and so is destroyed before it, which keeps the reporter alive for
    // as long as the manager.
    replayer.reset(CreateManager("VelOmySessionReplayingManager", path));
    if (!replayer) return nullptr;
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(replayer.get()));
    if (factory) factory->SetErrorReporter(&reporter);
    return factory;
  }

  // Parameters of a TCP tube to where no server listens: a replay that
  // reached for a server would fail.
  Parameters& Nowhere(const char* processorClass) {
    // The first call stops the real server for the rest of the test, so a test that needs the
    // server has to do so before it calls this. The returned parameters are shared, and each call
    // overwrites the processor class of the last.
    if (server.Pid() > 0) server.Stop();
    nowhere.Set("SidlTubeKind", "tcp")
        .Set("SidlHost", "127.0.0.1")
        .Set("SidlPort", std::to_string(serverPort));
    nowhere.Set("SidlTimeout", "200").Set("SidlProcessorClass", processorClass);
    return nowhere;
  }

  VelTestFolder folder;
  std::string path;
  VelComSidlServerProcess server;
  int serverPort = 0;
  Parameters live, nowhere;
  TestReporter reporter;
  Ref<VelIOmySessionRecordManager> replayer;
};

TEST_F(Replay, TheRecordingHoldsEveryExchangeOfTheSession) {
  // Each exchange gives two streams, with the answer in Input and the query in Output.
  // LogoutProcessor carries no number and uses none up: the next exchange added by the forward
  // test below is 0004.
  EXPECT_EQ(StreamNames(path),
            (std::vector<std::string>{"0001_P_Input", "0001_P_Output", "0002_Q_Input",
                                      "0002_Q_Output", "0003_P_Input", "0003_P_Output",
                                      "LogoutProcessor_Input", "LogoutProcessor_Output"}));
  const std::vector<Step> steps = Session();
  EXPECT_EQ(Recorded(path, "0003_P_Output"), LinesOf(steps[2].query));
  EXPECT_EQ(Recorded(path, "0003_P_Input"), LinesOf(steps[2].query));
}

TEST_F(Replay, ASessionReplaysWithNoServer) {
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  ASSERT_NE(factory, nullptr);
  // An exchange is taken once it has answered a query. Without the reset at the end of the first
  // pass, the second pass would find nothing left to match.
  for (int pass = 0; pass < 2; ++pass) {  // ResetIDs plays the whole session again
    SCOPED_TRACE(pass);
    for (const Step& step : Session()) {
      Seen seen =
          Exchange(factory.get(), Nowhere(step.processorClass).Get(), step.query, step.query);
      EXPECT_EQ(seen.tube, S_OK);
      EXPECT_EQ(seen.query, S_OK) << step.processorClass;
      EXPECT_EQ(seen.answer, S_OK);
      EXPECT_EQ(seen.items, LinesOf(step.query)) << step.processorClass;
    }
    EXPECT_EQ(factory->ResetIDs(), S_OK);
  }
  EXPECT_TRUE(reporter.heard.empty());
}

TEST_F(Replay, ANewHeaderStillMatchesAndGetsTheRecordedAnswer) {
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  ASSERT_NE(factory, nullptr);
  const std::vector<Step> steps = Session();
  // The second query of P first, in a new session of another user.
  const VelComSidlMessage later = SessionQuery("bob", "K9", {"select doc", " where id = 9"});
  // The body decides the match, so this query passes over 0001_P and takes 0003_P. The header for
  // bob is left out of the comparison, and the answer still carries alice's header.
  Seen seen = Exchange(factory.get(), Nowhere("P").Get(), later, later);
  EXPECT_EQ(seen.query, S_OK);
  EXPECT_EQ(seen.items,
            LinesOf(steps[2].query));  // alice's recorded answer: it came from the recording
  const VelComSidlMessage first = SessionQuery("bob", "K9", {"select part", " where id > 3"});
  seen = Exchange(factory.get(), Nowhere("P").Get(), first, first);
  EXPECT_EQ(seen.items, LinesOf(steps[0].query));
  // Both P exchanges are taken now.
  seen = Exchange(factory.get(), Nowhere("P").Get(), first, first);
  // The same query that matched a moment ago now fails because its exchange is used up, and the
  // report gives that reason and not a difference between items.
  EXPECT_EQ(seen.query, E_FAIL);
  ASSERT_EQ(reporter.heard.size(), 1u);
  EXPECT_NE(reporter.heard[0].text.find("no recorded exchange of that processor class is left"),
            std::string::npos)
      << reporter.heard[0].text;
}

TEST_F(Replay, AChangedBodyFailsNamingTheExchangeAndTheItem) {
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  ASSERT_NE(factory, nullptr);
  // The reported item numbers start at 1 and include the four header items, so "select part" is
  // item 5 and the condition item 6. A query longer or shorter than the recorded one differs at
  // the first place where one side has nothing: item 7 with one more, item 6 with one fewer.
  const struct {
    const char* what;
    VelComSidlMessage query;
    const char* item;
  } cases[] = {
      {"a changed binary", SessionQuery("alice", "K7", {"select part", " where id > 4"}),
       "differs at item 6: recorded binary 13 bytes \" where id > 3\", sent binary 13 bytes \" "
       "where id > 4\""},
      {"one item more",
       SessionQuery("alice", "K7", {"select part", " where id > 3", " order by id"}),
       "differs at item 7: recorded nothing, sent binary 12 bytes \" order by id\""},
      {"one item less", SessionQuery("alice", "K7", {"select part"}),
       "differs at item 6: recorded binary 13 bytes \" where id > 3\", sent nothing"},
      {"another kind",
       {VelComSidlItem::Int(1), VelComSidlItem::Int(2), VelComSidlItem::String("user=alice"),
        VelComSidlItem::String("key=K7"), VelComSidlItem::String("select part")},
       "differs at item 5: recorded binary 11 bytes \"select part\", sent string 11 bytes \"select "
       "part\""},
  };
  // Each case expects to be query 1 with 0001_P still the next exchange. A failed match takes no
  // exchange, and the reset at the end of the loop starts the count of queries again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reporter.heard.clear();
    Seen seen = Exchange(factory.get(), Nowhere("P").Get(), c.query, c.query);
    EXPECT_EQ(seen.tube, S_OK);
    EXPECT_EQ(seen.query, E_FAIL);
    EXPECT_EQ(seen.answer, E_FAIL);
    ASSERT_EQ(reporter.heard.size(), 1u);
    EXPECT_EQ(reporter.heard[0].exchange, "query 1 of processor class \"P\"");
    EXPECT_EQ(reporter.heard[0].code, E_FAIL);
    EXPECT_NE(reporter.heard[0].text.find("the next one, 0001_P, "), std::string::npos)
        << reporter.heard[0].text;
    EXPECT_NE(reporter.heard[0].text.find(c.item), std::string::npos) << reporter.heard[0].text;
    EXPECT_EQ(factory->ResetIDs(), S_OK);
  }
  // A processor class the recording never saw.
  reporter.heard.clear();
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"x"});
  // Here there is no next exchange to compare with, so the report names the processor class and no
  // item.
  EXPECT_EQ(Exchange(factory.get(), Nowhere("R").Get(), query, query).query, E_FAIL);
  ASSERT_EQ(reporter.heard.size(), 1u);
  EXPECT_NE(reporter.heard[0].text.find("\"R\": no recorded exchange"), std::string::npos)
      << reporter.heard[0].text;
}

TEST_F(Replay, WithoutAReporterTheFailureIsReported) {
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  ASSERT_NE(factory, nullptr);
  // Replayer has set the fixture's reporter, so it has to be taken away first. The failure then
  // goes to the general reports, still with the name of the nearest exchange.
  factory->SetErrorReporter(nullptr);
  VelReportCapture reports;
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"select part", " where id > 4"});
  EXPECT_EQ(Exchange(factory.get(), Nowhere("P").Get(), query, query).query, E_FAIL);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].message.find("0001_P"), std::string::npos);
}

TEST_F(Replay, ForwardModeRecordsWhatHasNoMatch) {
  const VelComSidlMessage changed = SessionQuery("alice", "K7", {"select part", " where id > 4"});
  const std::vector<std::string> before = StreamNames(path);
  {
    Ref<VelIOmyTubeFactory> factory = Replayer("forward");
    ASSERT_NE(factory, nullptr);
    live.Set("SidlProcessorClass", "P");
    // A recorded query is still answered from the recording, with the server there.
    const VelComSidlMessage recorded = Session()[0].query;
    Seen seen = Exchange(factory.get(), live.Get(), recorded, recorded);
    EXPECT_EQ(seen.items, LinesOf(recorded));
    // The changed one goes to the server.
    seen = Exchange(factory.get(), live.Get(), changed, changed);
    EXPECT_EQ(seen.query, S_OK);
    EXPECT_EQ(seen.answer, S_OK);
    EXPECT_EQ(seen.items, LinesOf(changed));
    EXPECT_TRUE(reporter.heard.empty());
    // The manager is dropped here and the factory at the end of the block, so neither is held when
    // the file is listed and opened again.
    replayer.reset();
  }
  std::vector<std::string> after = StreamNames(path);
  // The new exchange adds exactly one pair of streams behind the old ones. The query answered from
  // the recording adds none, or there would be four.
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + long(before.size())), before);
  EXPECT_EQ(after[before.size()], "0004_P_Input");
  EXPECT_EQ(after[before.size() + 1], "0004_P_Output");
  EXPECT_EQ(Recorded(path, "0004_P_Output"), LinesOf(changed));

  // The new exchange replays now, with no server.
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  ASSERT_NE(factory, nullptr);
  // The server is stopped by Nowhere in this call, so the answer can come only from the pair
  // recorded above.
  Seen seen = Exchange(factory.get(), Nowhere("P").Get(), changed, changed);
  EXPECT_EQ(seen.query, S_OK);
  EXPECT_EQ(seen.items, LinesOf(changed));
}

TEST_F(Replay, CompareModeReportsEveryAnswerItemThatDiffers) {
  Ref<VelIOmyTubeFactory> factory = Replayer("compare");
  ASSERT_NE(factory, nullptr);
  live.Set("SidlProcessorClass", "P");
  // The same query: the server answers as recorded.
  const VelComSidlMessage same = Session()[0].query;
  Seen seen = Exchange(factory.get(), live.Get(), same, same);
  EXPECT_EQ(seen.items, LinesOf(same));
  EXPECT_TRUE(reporter.heard.empty());
  // A new session header: the query matches the recording, but the server's
  // echo now differs from the recorded answer in the two header strings.
  const VelComSidlMessage renewed = SessionQuery("bob", "K9", {"select doc", " where id = 9"});
  // The match ignores the header, but the comparison of answers covers every item. The echo brings
  // back bob's header, which differs from the recorded one in items 3 and 4, while the ints and
  // both binaries agree.
  seen = Exchange(factory.get(), live.Get(), renewed, renewed);
  EXPECT_EQ(seen.items, LinesOf(renewed));  // the client has the server's answer
  ASSERT_EQ(reporter.heard.size(), 2u);
  EXPECT_EQ(reporter.heard[0].exchange, "0003_P");
  EXPECT_EQ(reporter.heard[0].text,
            "0003_P: answer item 3 differs: recorded string 10 bytes \"user=alice\", received "
            "string 8 bytes \"user=bob\"");
  EXPECT_EQ(reporter.heard[1].text,
            "0003_P: answer item 4 differs: recorded string 6 bytes \"key=K7\", received string 6 "
            "bytes \"key=K9\"");
  // Compare mode needs the server.
  server.Stop();
  VelIComSidlStreamTube* tube = nullptr;
  // In this mode the missing server already shows when the tube is made, unlike in a replay, which
  // never reaches for it. The caller's pointer stays null.
  EXPECT_EQ(factory->CreateTube(Nowhere("P").Get(), &tube), E_FAIL);
  EXPECT_EQ(tube, nullptr);
}

// Writes `items` as the record `name` of a recording, in place of what it held.
void Rewrite(const std::string& path, const std::string& name, const VelComSidlMessage& items) {
  Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  Ref<VelOmyStorageHandler> messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  ASSERT_NE(messages, nullptr);
  Ref<VelOmyStreamHandler> stream(messages->OpenStream(name, VEL_STG_READWRITE));
  ASSERT_NE(stream, nullptr);
  // The stream is emptied first, because a shorter record written over a longer one would leave
  // the old end behind it.
  stream->GetStream()->SetSize(0);
  {
    VelOmyEndianSafeStreamWithTypes record(stream.get());
    // The byte order mark goes before the items, where RecordedItems and the other readers of such
    // a record expect it.
    record.WriteEndian();
    for (const VelComSidlItem& item : items) {
      switch (item.kind) {
        case VelComSidlDoubleItem: record.WriteDouble(item.doubleValue); break;
        case VelComSidlIntItem: record.WriteInt(item.intValue); break;
        case VelComSidlStringItem: record.WriteString(VelUnicodeString(item.bytes)); break;
        case VelComSidlBinaryItem:
          record.WriteBinary(item.bytes.data(), int(item.bytes.size()));
          break;
      }
    }
  }
  // The typed writer is gone before the commit, and the commit is what puts the new content into
  // the recording; its result is checked because the test below depends on it.
  VelOmyStreamHandler* one[] = {stream.get()};
  ASSERT_EQ(VelOmyStreamHandler::CommitStreams(one, 1), S_OK);
}

TEST_F(Replay, CompareModeComparesTheWholeAnswerOnceAlsoWhatTheClientDoesNotRead) {
  // The recorded answer of 0003_P ends with an empty binary the server will not send.
  VelComSidlMessage recorded = Session()[2].query;
  // The recorded answer grows from 6 items to 7. An empty binary has no bytes but is still an
  // item, so its absence from the server's answer has to count as a difference.
  recorded.push_back(VelComSidlItem::Binary(""));
  Rewrite(path, "0003_P_Input", recorded);
  Ref<VelIOmyTubeFactory> factory = Replayer("compare");
  ASSERT_NE(factory, nullptr);
  live.Set("SidlProcessorClass", "P");
  Exchange(factory.get(), live.Get(), Session()[0].query, Session()[0].query);
  // A new session header: the server's echo differs in items 3 and 4, which
  // this client never reads (it reads the first item only), and lacks the
  // recorded empty binary.
  const VelComSidlMessage renewed = SessionQuery("bob", "K9", {"select doc", " where id = 9"});
  // The last argument limits the reading to the first item. The differences in items 3, 4 and 7
  // lie beyond it, so they are found only if the comparison goes through the rest of the answer by
  // itself.
  Seen seen = Exchange(factory.get(), live.Get(), renewed, {renewed[0]});
  EXPECT_EQ(seen.items, Lines{"int 1"});
  Lines heard;
  for (const TestReporter::Heard& h : reporter.heard) heard.push_back(h.text);
  // The equality also fixes the number of reports: each difference is told once and in order, and
  // the exchange of the first query, which agreed, adds nothing.
  EXPECT_EQ(heard, (Lines{"0003_P: answer item 3 differs: recorded string 10 bytes \"user=alice\", "
                          "received string 8 bytes \"user=bob\"",
                          "0003_P: answer item 4 differs: recorded string 6 bytes \"key=K7\", "
                          "received string 6 bytes \"key=K9\"",
                          "0003_P: answer item 7 differs: recorded binary 0 bytes \"\", received "
                          "nothing"}));
}

TEST_F(Replay, AFailedForwardLeavesTheRecordingAsItWas) {
  const std::vector<std::string> before = StreamNames(path);
  const VelComSidlMessage changed = SessionQuery("alice", "K7", {"select part", " where id > 4"});
  // A server that answers every query with its error record, and no server at all.
  VelComSidlTcpServer refusing;
  ASSERT_EQ(refusing.Listen(0), S_OK);
  VelComSidlTcpServer::Options options;
  options.lifetimeMs = 60000;
  // This server takes the connection and the query and then refuses, while the second port has no
  // server behind it. The two failures arise at different points, and both must end with the same
  // report.
  options.answer = [](const VelComSidlMessage&, VelComSidlMessage&) { return E_FAIL; };
  std::thread serving([&] { refusing.Serve(options); });
  const int ports[] = {refusing.Port(), serverPort};
  {
    Ref<VelIOmyTubeFactory> factory = Replayer("forward");
    ASSERT_NE(factory, nullptr);
    // The stop comes before the loop, so that serverPort, the second entry of `ports`, is a dead
    // address by the time it is used.
    server.Stop();
    for (int port : ports) {
      SCOPED_TRACE(port);
      reporter.heard.clear();
      Parameters p;
      p.Set("SidlTubeKind", "tcp")
          .Set("SidlHost", "127.0.0.1")
          .Set("SidlPort", std::to_string(port))
          .Set("SidlTimeout", "2000")
          .Set("SidlProcessorClass", "P");
      Seen seen = Exchange(factory.get(), p.Get(), changed, changed);
      // The code of the query may depend on how the server failed, so any failure will do; asking
      // for the answer afterwards must give E_FAIL in both cases.
      EXPECT_TRUE(FAILED(seen.query));
      EXPECT_EQ(seen.answer, E_FAIL);
      ASSERT_EQ(reporter.heard.size(), 1u);
      EXPECT_NE(reporter.heard[0].text.find("the server did not answer it"), std::string::npos)
          << reporter.heard[0].text;
    }
    replayer.reset();
  }
  refusing.Stop();
  serving.join();
  // No stream may remain from either attempt, not even an empty 0004_P_Input, since a later replay
  // would list it as an exchange.
  EXPECT_EQ(StreamNames(path), before);
  // And the recording still replays whole.
  Ref<VelIOmyTubeFactory> factory = Replayer("replay");
  for (const Step& step : Session())
    EXPECT_EQ(Exchange(factory.get(), Nowhere(step.processorClass).Get(), step.query, step.query)
                  .items,
              LinesOf(step.query));
}

// A storage whose list of elements cannot be read.
class UnlistableStorage : public VelStorage {
 public:
  // The failure is returned as a negative int, because this call answers with a number. Reading it
  // as a plain end of the list would make a damaged recording look like an empty one.
  int EnumElements(STATSTG&, int) override { return int(E_FAIL); }
  HRESULT Close(int) override { return S_OK; }
};

TEST(RecordedSession, AListOfExchangesThatCannotBeReadIsAFailureWithAReport) {
  UnlistableStorage storage;
  Ref<VelOmyStorageHandler> messages(new VelOmyStorageHandler(nullptr, &storage, 0));
  VelOmyRecordedSession session(messages.get(), VelOmyRecordedSession::ReplayOnly);
  TestReporter reporter;
  session.SetReporter(&reporter);
  VelReportCapture reports;  // the iterator's own report
  std::string why, asked;
  // No exchange was listed before the failure, so the text says exchange 0. The same reason goes
  // to the reporter and into `why`, which tells the caller that the -1 is no ordinary mismatch.
  EXPECT_EQ(session.Match(VelUnicodeString("P"), {VelComSidlItem::Int(1)}, &why, &asked), -1);
  EXPECT_FALSE(session.ListedWhole());
  ASSERT_EQ(reporter.heard.size(), 1u);  // once, however often it is asked
  EXPECT_EQ(reporter.heard[0].code, E_FAIL);
  EXPECT_NE(reporter.heard[0].text.find("cannot be read past exchange 0"), std::string::npos)
      << reporter.heard[0].text;
  EXPECT_NE(why.find("cannot be read past exchange 0"), std::string::npos) << why;
  // A second question fails in the same way, but the session has already reported the broken list
  // and stays silent.
  EXPECT_EQ(session.Match(VelUnicodeString("P"), {VelComSidlItem::Int(1)}, &why, &asked), -1);
  EXPECT_EQ(reporter.heard.size(), 1u);
  // The reporter is declared after the session and so is destroyed before it; the session must not
  // be left with a pointer to it.
  session.SetReporter(nullptr);
}

// --- the recording manager ---

class Recording : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.File("record.vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    parameters.Set("SidlTubeKind", "loopback");
  }
  Ref<VelIOmyTubeFactory> Factory(const std::string& at) {
    // The manager is held by the fixture, and a new call replaces it. A test that reads the
    // recording afterwards has to drop both this manager and its own factory first.
    manager.reset(CreateManager("VelOmySessionRecordingManager", at));
    return Ref<VelIOmyTubeFactory>(manager ? VelQuery<VelIOmyTubeFactory>(manager.get()) : nullptr);
  }
  Seen Run(VelIOmyTubeFactory* factory, const char* processorClass,
           const VelComSidlMessage& query) {
    parameters.Set("SidlProcessorClass", processorClass);
    return Exchange(factory, parameters.Get(), query, query);
  }
  VelTestFolder folder;
  std::string path;
  Parameters parameters;
  Ref<VelIOmySessionRecordManager> manager;
};

TEST_F(Recording, NumbersTheExchangesFromOneAndStartsAgainOnReset) {
  const VelComSidlMessage a = SessionQuery("alice", "K7", {"first query, longer"});
  const VelComSidlMessage b = SessionQuery("alice", "K7", {"second"});
  const VelComSidlMessage c = SessionQuery("alice", "K7", {"third"});
  {
    Ref<VelIOmyTubeFactory> factory = Factory(path);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Run(factory.get(), "P", a).items, LinesOf(a));
    EXPECT_EQ(Run(factory.get(), "P", b).items, LinesOf(b));
    // After the reset the next exchange is number 1 again and replaces 0001_P, while 0002_P stays
    // as it was. The query `a` is longer than `c`, so remains of the old record would show up in
    // the comparison below.
    EXPECT_EQ(factory->ResetIDs(), S_OK);
    EXPECT_EQ(Run(factory.get(), "P", c).items, LinesOf(c));
    manager.reset();
  }
  EXPECT_EQ(StreamNames(path), (std::vector<std::string>{"0001_P_Input", "0001_P_Output",
                                                         "0002_P_Input", "0002_P_Output"}));
  EXPECT_EQ(Recorded(path, "0001_P_Output"), LinesOf(c));  // the exchange after the reset
  EXPECT_EQ(Recorded(path, "0002_P_Output"), LinesOf(b));
}

TEST_F(Recording, CondensesTheNamedProcessorClassesUnlessForced) {
  ScopedSetting crunch("BRANNOCK_CRUNCH_PROCESSORS", "Q,R");
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"select part", " where id > 3"});
  {
    Ref<VelIOmyTubeFactory> factory = Factory(path);
    ASSERT_NE(factory, nullptr);
    Run(factory.get(), "P", query);
    Run(factory.get(), "Q", query);
    // Stopping when nothing is forced and starting when it is already forced both answer S_FALSE.
    // The second start changes nothing, so a single stop is enough to end the forcing, and the
    // query for R is condensed again.
    EXPECT_EQ(factory->StopForceRecording(), S_FALSE);
    EXPECT_EQ(factory->StartForceRecording("support case 4711"), S_OK);
    EXPECT_EQ(factory->StartForceRecording("again"), S_FALSE);
    Run(factory.get(), "Q", query);
    EXPECT_EQ(factory->StopForceRecording(), S_OK);
    Run(factory.get(), "R", query);
    manager.reset();
  }
  // Condensing drops the four header items and joins the binaries behind the prefix into one:
  // "select part" and " where id > 3" become one binary. P is not in the setting, so its query
  // stays whole.
  const Lines condensed = LinesOf({VelComSidlItem::Binary("Crunch!select part where id > 3")});
  EXPECT_EQ(Recorded(path, "0001_P_Output"), LinesOf(query));
  EXPECT_EQ(Recorded(path, "0002_Q_Output"), condensed);
  EXPECT_EQ(Recorded(path, "0003_Q_Output"), LinesOf(query));  // forced: in full
  EXPECT_EQ(Recorded(path, "0004_R_Output"), condensed);
  EXPECT_EQ(Recorded(path, "0002_Q_Input"), LinesOf(query));  // answers always in full
  EXPECT_NE(AuditText().find("Operation=StartForceRecording;Reason=support case 4711"),
            std::string::npos);

  // A condensed query replays: the new query is condensed to match it.
  Ref<VelIOmySessionRecordManager> replayer(CreateManager("VelOmySessionReplayingManager", path));
  Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(replayer.get()));
  ASSERT_NE(factory, nullptr);
  const VelComSidlMessage renewed = SessionQuery("bob", "K9", {"select part", " where id > 3"});
  parameters.Set("SidlProcessorClass", "R");
  EXPECT_EQ(Exchange(factory.get(), parameters.Get(), renewed, renewed).items, LinesOf(query));
}

TEST_F(Recording, EachExchangeAddsOnePerfoRecord) {
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"select part", " where id > 3"});
  Ref<VelIOmyTubeFactory> factory = Factory(path);
  ASSERT_NE(factory, nullptr);
  // The log is shared by the tests of this process, so the text up to here is measured and cut
  // off, and only what the two exchanges add is looked at.
  const std::string before = AuditText();  // the audit file is made with the first factory
  Run(factory.get(), "PLMQuery", query);
  Run(factory.get(), "PLMQuery", query);
  const std::string after = AuditText();
  ASSERT_GT(after.size(), before.size()) << "no audit log";
  const std::string added = after.substr(before.size());
  size_t lines = 0;
  for (char ch : added) lines += ch == '\n';
  EXPECT_EQ(lines, 2u) << added;
  // 2 ints, "user=alice", "key=K7", and two binaries of 11 and 13 bytes.
  for (const char* index : {"Index=1;", "Index=2;"}) {
    // The query bytes are 4 + 4 for the ints, 10 and 6 for the strings, 11 and 13 for the
    // binaries, 48 in all. The answer is an echo and has the same numbers. The duration differs
    // from run to run, so the expected text stops before its value.
    const std::string expected =
        std::string("Operation=RecordedExchange;ProcessorClass=PLMQuery;") + index +
        "QueryItems=6;QueryBytes=48;AnswerItems=6;AnswerBytes=48;DurationMicroseconds=";
    EXPECT_NE(added.find(expected), std::string::npos) << added;
  }
}

TEST_F(Recording, WithoutRecordDataTheSessionGoesOnUnrecorded) {
  // With an empty path there is nowhere to record to. The client must not notice: its exchange
  // works as usual, and one report names the exchange that went unrecorded.
  Ref<VelIOmyTubeFactory> factory = Factory("");
  ASSERT_NE(factory, nullptr);
  TestReporter reporter;
  EXPECT_EQ(factory->SetErrorReporter(&reporter), S_OK);
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"select part"});
  Seen seen = Run(factory.get(), "P", query);
  EXPECT_EQ(seen.query, S_OK);
  EXPECT_EQ(seen.items, LinesOf(query));
  ASSERT_EQ(reporter.heard.size(), 1u);
  EXPECT_EQ(reporter.heard[0].exchange, "0001_P");
  EXPECT_NE(reporter.heard[0].text.find("unrecorded"), std::string::npos);
  // The reporter was declared after the factory and is destroyed first, so the factory has to let
  // go of it here.
  factory->SetErrorReporter(nullptr);
}

TEST(SessionManagers, AreCreatedByNameWithTheirModesAndExtensions) {
  const struct {
    const char* className;
    VelIOmySessionRecordManager::RecordMode mode;
    const char* factory;
  } cases[] = {
      {"VelOmySessionRecordingManager", VelIOmySessionRecordManager::Recording,
       "VelOmyRecordingTubeFactory"},
      {"VelOmySessionReplayingManager", VelIOmySessionRecordManager::Replaying,
       "VelOmyReplayingTubeFactory"},
  };
  // An empty path is enough here: the manager and its factory can be created without a recording,
  // and a lack of data shows only when a tube is asked for or used.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    Ref<VelIOmySessionRecordManager> manager(CreateManager(c.className, ""));
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->IsA(), c.className);
    EXPECT_TRUE(manager->IsAKindOf("VelOmySessionRecordManagerAdapter"));
    EXPECT_EQ(manager->GetRecordMode(), c.mode);
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->IsA(), c.factory);
    Ref<VelIOmyOfflineDataAccess> offline(VelQuery<VelIOmyOfflineDataAccess>(manager.get()));
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->HasData("x"), S_FALSE);
  }
}

TEST(SessionManagers, AReplayWithoutRecordDataGivesNoTube) {
  Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", ""));
  Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
  ASSERT_NE(factory, nullptr);
  Parameters p;
  p.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
  // The capture starts after the factory exists, so the one report belongs to CreateTube. A
  // recording manager goes on without data, but a replay has nothing to answer from and refuses
  // the tube.
  VelReportCapture reports;
  VelIComSidlStreamTube* tube = nullptr;
  EXPECT_EQ(factory->CreateTube(p.Get(), &tube), E_FAIL);
  EXPECT_EQ(tube, nullptr);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST(SessionManagers, AnUnknownReplayModeIsReportedEscaped) {
  VelTestFolder folder;
  const std::string path = folder.File("r.vst");
  ASSERT_TRUE(VelWriteWholeFile(path, ""));
  // Control characters are shown as escapes, so that a value cannot break the report's line or
  // steer a terminal. Quotes and backslashes are escaped to keep the quoted value unambiguous.
  // Bytes that are no valid UTF-8 are shown one by one, a valid letter such as the one in the
  // third case stays, and U+0085 is escaped because it is a control character although it is
  // validly encoded.
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"\x1b]0;owned\x07\x1b[2Jforward\nreplay", "\\x1b]0;owned\\x07\\x1b[2Jforward\\nreplay"},
      {"tab\tand \"quote\" \\", "tab\\tand \\\"quote\\\" \\\\"},
      {"\xff\xfe caf\xc3\xa9 \xc2\x85", "\\xff\\xfe caf\xc3\xa9 \\u0085"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ScopedSetting mode("BRANNOCK_REPLAY_MODE", c.value);
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", path));
    // The manager is made before the capture and the factory after it, so the single report
    // counted below comes from asking for the factory.
    VelReportCapture reports;
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.reports[0].message.find(std::string("\"") + c.shown + "\" is not"),
              std::string::npos)
        << reports.reports[0].message;
  }
}

TEST(SessionManagers, AnUnknownReplayModeOnlyReplays) {
  VelTestFolder folder;
  const std::string path = folder.File("r.vst");
  ASSERT_TRUE(VelWriteWholeFile(path, ""));
  ScopedSetting mode("BRANNOCK_REPLAY_MODE", "froward");
  Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionReplayingManager", path));
  VelReportCapture reports;
  Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].message.find("\"froward\""), std::string::npos);
  // Nothing recorded, nothing forwarded: the loopback server is never asked.
  Parameters p;
  p.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
  const VelComSidlMessage query = SessionQuery("alice", "K7", {"x"});
  // The loopback tube would have echoed the query with success, so the failure shows that an
  // unknown mode does not fall back to forwarding.
  EXPECT_EQ(Exchange(factory.get(), p.Get(), query, query).query, E_FAIL);
}

}  // namespace
