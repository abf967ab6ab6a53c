// A recorded session served over TCP: the TCP tube's server answering from
// a recording, and a client that speaks only the TCP tube running the
// session against it.
#include <gtest/gtest.h>

#include <thread>

#include "ReplayTestUtil.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlTcpServer.h"
#include "VelOmyReplayServer.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

// One exchange on a plain TCP tube (no factory, nothing of the library).
Seen OverTcp(int port, const VelComSidlMessage& query) {
  Parameters p;
  p.Set("SidlTubeKind", "tcp").Set("SidlHost", "127.0.0.1").Set("SidlPort", std::to_string(port));
  p.Set("SidlTimeout", "5000");
  // Exchange asks a factory for its tube, so this one passes the request straight to the plain
  // tube creation and does nothing for the recording calls. It lives on the stack, so no one may
  // hold on to it after Exchange returns.
  struct Direct : VelIOmyTubeFactory {
    HRESULT CreateTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override {
      return VelComSidlCreateStreamTube(parameters, tube);
    }
    void AddLogInfos(const char*, const char*, VelListValVelUnicodeString&) override {}
    HRESULT ResetIDs() override { return S_FALSE; }
    HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter*) override { return S_FALSE; }
    HRESULT StartForceRecording(const VelUnicodeString&) override { return S_FALSE; }
    HRESULT StopForceRecording() override { return S_FALSE; }
  } direct;
  // The last argument tells Exchange which items to read back. The query serves for that because
  // the recorded answers are echoes with the same kinds of items.
  return Exchange(&direct, p.Get(), query, query);
}

class ReplayServer : public testing::Test {
 protected:
  // The recording is made through the loopback tube, which echoes each query. The manager and the
  // factory are local, so they are released before Serve opens the file.
  void SetUp() override {
    path = folder.File("session.vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    Ref<VelIOmySessionRecordManager> manager(CreateManager("VelOmySessionRecordingManager", path));
    Ref<VelIOmyTubeFactory> factory(VelQuery<VelIOmyTubeFactory>(manager.get()));
    ASSERT_NE(factory, nullptr);
    Parameters p;
    p.Set("SidlTubeKind", "loopback");
    for (const auto& [processorClass, query] : session) {
      p.Set("SidlProcessorClass", processorClass);
      ASSERT_EQ(Exchange(factory.get(), p.Get(), query, query).items, LinesOf(query));
    }
  }
  void Serve() {
    ASSERT_EQ(replay.Open(path), S_OK);
    // Port 0 lets the system choose a free port, which the tests then get from tcp.Port().
    ASSERT_EQ(tcp.Listen(0), S_OK);
    VelComSidlTcpServer::Options options;
    options.lifetimeMs = 60000;  // bounded even if a test fails before Stop
    options.answer = replay.GetAnswerFunction();
    // The thread takes its own copy of the options, since the local ones end with this method,
    // while the answer function works on the `replay` member.
    serving = std::thread([this, options] { tcp.Serve(options); });
  }
  void TearDown() override {
    // Stop has to come before join, which would otherwise wait for the server's lifetime of 60
    // seconds to run out. A test may have joined already, hence the check; a thread still joinable
    // when it is destroyed ends the whole program.
    tcp.Stop();
    if (serving.joinable()) serving.join();
  }

  const std::vector<std::pair<const char*, VelComSidlMessage>> session = {
      {"P", SessionQuery("alice", "K7", {"select part", " where id > 3"})},
      {"Q",
       {VelComSidlItem::Int(5), VelComSidlItem::String("bom of 4711"),
        VelComSidlItem::Double(2.5)}},
      {"P", SessionQuery("alice", "K7", {"select doc"})},
  };
  VelTestFolder folder;
  std::string path;
  VelOmyReplayServer replay;
  VelComSidlTcpServer tcp;
  std::thread serving;
};

TEST_F(ReplayServer, AClientOfTheTcpTubeRunsTheRecordedSession) {
  Serve();
  // Out of order and in a new session: each query finds its exchange.
  const VelComSidlMessage doc = SessionQuery("bob", "K9", {"select doc"});
  EXPECT_EQ(OverTcp(tcp.Port(), doc).items, LinesOf(session[2].second));  // alice's recorded answer
  for (int i = 0; i < 2; ++i) {
    Seen seen = OverTcp(tcp.Port(), session[size_t(i)].second);
    EXPECT_EQ(seen.query, S_OK);
    EXPECT_EQ(seen.items, LinesOf(session[size_t(i)].second));
  }
  // One answer for "select doc" and two from the loop; the exchanges were matched by their body,
  // with no processor class sent along.
  EXPECT_EQ(replay.Answered(), 3);
  EXPECT_EQ(replay.Refused(), 0);
}

TEST_F(ReplayServer, AQueryWithNoMatchGetsTheErrorRecordAndTheReason) {
  VelReportCapture reports;
  Serve();
  const VelComSidlMessage changed = SessionQuery("alice", "K7", {"select part", " where id > 4"});
  Seen seen = OverTcp(tcp.Port(), changed);
  // The refusal may reach the client while it writes the query, when it asks for the answer or at
  // the first item read, and each of these counts.
  const bool failed =
      FAILED(seen.query) || FAILED(seen.answer) || seen.items.empty() || seen.items[0] == "fail";
  EXPECT_TRUE(failed);
  tcp.Stop();
  serving.join();  // the reports were made on the server's thread
  EXPECT_EQ(replay.Refused(), 1);
  ASSERT_EQ(reports.Count(), 1u);
  // Items are counted from 1 with the header included: two ints, user, key, "select part", and
  // then the changed condition as the sixth.
  EXPECT_NE(reports.reports[0].message.find("the next one, 0001_P, differs at item 6"),
            std::string::npos)
      << reports.reports[0].message;
  // Everything was left for a second client session.
  replay.Rewind();
  VelComSidlMessage answer;
  EXPECT_EQ(replay.Answer(session[0].second, answer), S_OK);
  EXPECT_EQ(LinesOf(answer), LinesOf(session[0].second));
}

TEST(ReplayServerOpen, RefusesWhatIsNoRecording) {
  VelTestFolder folder;
  VelReportCapture reports;
  const std::string text = folder.File("notes.txt");
  ASSERT_TRUE(VelWriteWholeFile(text, "not a storage\n"));
  const std::string empty = folder.File("empty.vst");
  {  // a storage without "Messages"
    VelOmyStorageHandler* root = new VelOmyStorageHandler(empty, VEL_STG_RECORD_DATA, 1);
    root->Release();
  }
  for (const std::string& path : {text, empty, folder.File("missing.vst")}) {
    VelOmyReplayServer replay;
    // After a failed Open the server object must still be usable: a query gets E_FAIL instead of
    // an answer.
    EXPECT_EQ(replay.Open(path), E_FAIL) << path;
    VelComSidlMessage answer;
    EXPECT_EQ(replay.Answer({VelComSidlItem::Int(1)}, answer), E_FAIL);
  }
  // Opening must not turn a file that is no storage into one, so the text has to be unchanged.
  EXPECT_EQ(VelReadWholeFile(text), "not a storage\n");
  EXPECT_GE(reports.Count(), 3u);
}

}  // namespace
