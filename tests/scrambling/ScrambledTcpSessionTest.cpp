// A scrambled session recorded for real: client, scrambling tube, recorder,
// TCP tube, and the server program given a keyring. The recording holds the
// scrambled traffic; the compatibility services and `brannock dump --clear`
// read it back in clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "ScramblingRoad.h"
#include "VelComSidlServerProcess.h"
#include "VelReportCapture.h"
#include "VelToolRun.h"

namespace {

using ToolRun = VelToolRun;

// Runs the brannock tool with `arguments` (already quoted), standard error joined.
ToolRun Brannock(const std::string& environment, const std::string& arguments) {
  return VelRunCommand(environment + " " + std::string(BRANNOCK_BIN_DIR) + "/brannock " + arguments + " 2>&1");
}

class ScrambledTcpSession : public testing::Test {
 protected:
  void SetUp() override {
    keyring = std::make_unique<TestKeyring>(folder, std::vector<unsigned>{7, 12});
    setting = std::make_unique<ScopedSetting>(kKeyringSetting, keyring->Path().c_str());
    ASSERT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR), 10000, 120),
              S_OK);
    path = folder.File("session.vst");
  }

  // A client's tube for exchange (P, index) of `recording`, through the
  // TCP tube, scrambling or not.
  VelIComSidlStreamTube_var ClientTube(TestRecording& recording, int index, bool scrambling = true) {
    VelHashDico parameters;
    const std::string port = std::to_string(server.Port());
    parameters.Insert("SidlTubeKind", const_cast<char*>("tcp"));
    parameters.Insert("SidlHost", const_cast<char*>("127.0.0.1"));
    parameters.Insert("SidlPort", const_cast<char*>(port.c_str()));
    parameters.Insert("SidlTimeout", const_cast<char*>("10000"));
    VelIComSidlStreamTube* live = nullptr;
    if (FAILED(VelComSidlCreateStreamTube(&parameters, &live))) return VelIComSidlStreamTube_var();
    VelIComSidlStreamTube_var liveVar;
    liveVar.Attach(live);
    VelIComSidlStreamTube_var recorder = Recorder(*recording.storage, liveVar, "P", index);
    if (!scrambling) return recorder;
    return PLMMaintenanceCompatibilityServices::CreateScramblingTube(recorder);
  }

  VelTestFolder folder;
  std::unique_ptr<TestKeyring> keyring;
  std::unique_ptr<ScopedSetting> setting;
  VelComSidlServerProcess server;
  std::string path;
};

TEST_F(ScrambledTcpSession, RecordedScrambledAndReadBackInClear) {
  const std::vector<Message> session = {
      KeyedQuery(7, {Item::Binary("SELECT part WHERE id=4711"), Item::Int(2),
                     Item::Binary(std::string(70000, 'q'))}),
      KeyedQuery(12, {Item::String("expand"), Item::Binary("EXPAND assembly A-100")}),
      HeaderThen({"user=alice"}, {Item::Binary("LOGOUT in clear")}),
  };
  {
    TestRecording recording(path);
    for (size_t i = 0; i < session.size(); ++i) {
      VelIComSidlStreamTube_var client = ClientTube(recording, int(i + 1));
      ASSERT_TRUE(client);
      Exchanged done = Exchange(client.GetPointer(), session[i]);
      ASSERT_EQ(done.query, S_OK) << i;
      ASSERT_EQ(done.answer, S_OK) << i;
      EXPECT_EQ(done.items, session[i]) << i;
    }
  }

  TestRecording recording(path);
  for (size_t i = 0; i < session.size(); ++i) {
    const int index = int(i + 1);
    const bool scrambled = i < 2;
    for (PLMMaintenanceMessageStreamType type : {PLMMaintenanceOutputMessage, PLMMaintenanceInputMessage}) {
      VelOmyStreamHandler* stream = recording.storage->GetMessageStream(
          PLMMaintenanceMessageStreamId("P", index, type));
      std::string stored;
      for (const std::string& b : Binaries(Recorded(stream))) stored += b;
      stream->Release();
      for (const std::string& clear : Binaries(session[i]))
        EXPECT_EQ(stored.find(clear.substr(0, 20)) != std::string::npos, !scrambled) << i << type;
    }

    VelTestOutput* query = new VelTestOutput();
    EXPECT_EQ(PLMMaintenanceCompatibilityServices::ExtractUnscrambledPLMMaintenanceStream(
                  query, *recording.storage, PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceOutputMessage)),
              S_OK);
    EXPECT_EQ(query->items, session[i]) << i;
    query->Release();

    VelOmyStreamHandler* q = recording.storage->GetMessageStream(
        PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceOutputMessage));
    VelOmyStreamHandler* a = recording.storage->GetMessageStream(
        PLMMaintenanceMessageStreamId("P", index, PLMMaintenanceInputMessage));
    VelIComSidlInputStream* answer = nullptr;
    ASSERT_EQ(PLMMaintenanceCompatibilityServices::CreateUnscrambledInput(&answer, q, a), S_OK);
    q->Release();
    a->Release();
    Message got;
    EXPECT_EQ(ReadItems(answer, session[i], got, 999), S_OK);
    EXPECT_EQ(got, session[i]) << i;
    answer->Release();
  }
}

TEST_F(ScrambledTcpSession, ServerRefusesAQueryItCannotUnscramble) {
  // The client holds key 5 as well; the server, which read its keyring at
  // its start, does not.
  TestKeyring wider(folder, {5, 7}, "wider");
  ScopedSetting clientSide(kKeyringSetting, wider.Path().c_str());
  TestRecording recording(path);
  VelIComSidlStreamTube_var client = ClientTube(recording, 1);
  ASSERT_TRUE(client);
  Exchanged done = Exchange(client.GetPointer(), KeyedQuery(5, {Item::Binary("secret")}));
  EXPECT_EQ(done.query, E_FAIL);
  // Key 7 of the client's keyring is not the server's key 7 either.
  client = ClientTube(recording, 2);
  done = Exchange(client.GetPointer(), KeyedQuery(7, {Item::Binary("secret")}));
  EXPECT_EQ(done.query, E_FAIL);
}

TEST_F(ScrambledTcpSession, ServerAnswersQueriesWithoutAHeaderAsTheyCame) {
  // Plain clients of a server that holds a keyring: queries that open with
  // an integer that is not a header kind, or with no header at all.
  const std::vector<Message> queries = {
      {Item::Int(42), Item::Binary("not a header"), Item::String("s")},
      {Item::Int(1), Item::Double(0.5), Item::Binary("a double inside the header")},
      {Item::Binary("no header"), Item::Int(3)},
  };
  TestRecording recording(path);
  for (size_t i = 0; i < queries.size(); ++i) {
    VelIComSidlStreamTube_var client = ClientTube(recording, int(i + 1), false);
    ASSERT_TRUE(client);
    Exchanged done = Exchange(client.GetPointer(), queries[i]);
    EXPECT_EQ(done.query, S_OK) << i;
    EXPECT_EQ(done.answer, S_OK) << i;
    EXPECT_EQ(done.items, queries[i]) << i;
  }
}

TEST_F(ScrambledTcpSession, DumpShowsRecordsInClearWithTheKeyring) {
  {
    TestRecording recording(path);
    VelIComSidlStreamTube_var client = ClientTube(recording, 3);
    ASSERT_TRUE(client);
    ASSERT_EQ(Exchange(client.GetPointer(), KeyedQuery(7, {Item::Binary("BOM of A-100")})).answer, S_OK);
  }
  const std::string withKeys = std::string("BRANNOCK_SCRAMBLING_KEYRING='") + keyring->Path() + "'";
  const std::string file = "'" + path + "'";
  for (const char* name : {"0003_P_Output", "3_P_Input"}) {
    ToolRun clear = Brannock(withKeys, "dump --clear " + file + " " + name);
    EXPECT_EQ(clear.status, 0) << clear.out;
    EXPECT_NE(clear.out.find("\"BOM of A-100\""), std::string::npos) << clear.out;
    // The key number is masked as in every view, unless secrets are asked for.
    EXPECT_NE(clear.out.find("\"scrKey=****\""), std::string::npos) << clear.out;
    EXPECT_EQ(clear.out.find("scrKey=7"), std::string::npos) << clear.out;
    EXPECT_NE(Brannock(withKeys, "dump --clear --show-secrets " + file + " " + name).out.find("\"scrKey=7\""),
              std::string::npos);
    EXPECT_NE(clear.out.find("6 items in clear"), std::string::npos) << clear.out;
    for (const std::string& hex : keyring->AllHex()) EXPECT_EQ(clear.out.find(hex), std::string::npos);
    // Without --clear the record shows as stored: scrambled.
    ToolRun plain = Brannock(withKeys, "dump " + file + " " + name);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.out.find("BOM of A-100"), std::string::npos) << plain.out;
  }

  // A named pipe is no keyring: it is refused at once, not waited on for a
  // writer (the bound only ends the run should it wait).
  const std::string pipe = folder.File("keyring.pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string pipeSetting = "BRANNOCK_SCRAMBLING_KEYRING='" + pipe + "' timeout 20";
  const std::string pipeSays = "the keyring " + pipe + " is not a regular file";
  struct {
    const char* environment;
    const char* says;
  } failures[] = {
      {"env -u BRANNOCK_SCRAMBLING_KEYRING",
       "no scrambling keyring: the setting BRANNOCK_SCRAMBLING_KEYRING is not set"},
      {"BRANNOCK_SCRAMBLING_KEYRING=/nonexistent/keyring", "cannot open the keyring /nonexistent/keyring"},
      {pipeSetting.c_str(), pipeSays.c_str()},
  };
  for (const auto& f : failures) {
    ToolRun run = Brannock(f.environment, "dump --clear " + file + " 0003_P_Input");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(f.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("BOM of A-100"), std::string::npos) << run.out;
  }
  ToolRun missing = Brannock(withKeys, "dump --clear " + file + " 0009_P_Input");
  EXPECT_EQ(missing.status, 1) << missing.out;
}

TEST_F(ScrambledTcpSession, DumpInClearKeepsEveryItemOfAnAnswerWithAnEmptyBinary) {
  {
    TestRecording recording(path);
    VelIComSidlStreamTube_var client = ClientTube(recording, 4);
    ASSERT_TRUE(client);
    ASSERT_EQ(Exchange(client.GetPointer(),
                       KeyedQuery(7, {Item::Binary(""), Item::Int(5), Item::Binary("after the empty one")}))
                  .answer,
              S_OK);
  }
  const std::string withKeys = std::string("BRANNOCK_SCRAMBLING_KEYRING='") + keyring->Path() + "'";
  // The answer is read in clear in the shape of its record, the empty
  // binary in its place; the query goes through the unscrambling of the
  // compatibility services, whose copy leaves out a binary of no bytes.
  const struct {
    const char* name;
    const char* count;
  } records[] = {{"0004_P_Output", "7 items in clear"}, {"0004_P_Input", "8 items in clear"}};
  for (const auto& record : records) {
    ToolRun clear = Brannock(withKeys, "dump --clear '" + path + "' " + record.name);
    EXPECT_EQ(clear.status, 0) << record.name << clear.out;
    EXPECT_NE(clear.out.find("\"after the empty one\""), std::string::npos) << record.name << clear.out;
    EXPECT_NE(clear.out.find(record.count), std::string::npos) << record.name << clear.out;
  }
}

TEST(ScrambledTcpServer, RefusesToStartWithAKeyringOthersCanRead) {
  VelTestFolder folder;
  TestKeyring keyring(folder, {7});
  chmod(keyring.Path().c_str(), 0644);
  ScopedSetting setting(kKeyringSetting, keyring.Path().c_str());
  VelComSidlServerProcess server;
  EXPECT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR), 10000, 30), E_FAIL);
}

TEST(ScrambledTcpServer, TakesTheKeyringWrittenAsTheReadmeShowsIt) {
  // The README's example line, with its "3f1c..." made a whole key.
  const std::string readme = VelReadWholeFile(std::string(BRANNOCK_SOURCE_DIR) + "/README.md");
  const size_t at = readme.find("    7 3f1c...");
  ASSERT_NE(at, std::string::npos) << "the README no longer shows a keyring line";
  std::string line = readme.substr(at + 4, readme.find('\n', at) - at - 4);
  line.replace(line.find("3f1c..."), 7, std::string(64, 'a'));
  VelTestFolder folder;
  const std::string path = folder.File("keys");
  ASSERT_TRUE(VelWriteWholeFile(path, "# the keys of the test\n\n" + line + "\n\n"));
  chmod(path.c_str(), 0600);
  ScopedSetting setting(kKeyringSetting, path.c_str());
  VelComSidlServerProcess server;
  EXPECT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR), 10000, 30), S_OK)
      << line;
}

}  // namespace
