// The whole road of recorded exchanges: live tube, message streams of a
// real storage file, recorder in front; the file closed, opened again, and
// the recording read back through the iterator. Over the loopback tube and
// over the TCP tube to the server program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PLMMaintenanceMessageIterator.h"
#include "RecordingRoad.h"
#include "VelComSidlServerProcess.h"
#include "VelTestFolder.h"

namespace {

// Records exchanges through a live tube into a real storage file, then opens the file again and
// checks the names and contents of what was stored. The parameterized test takes the same cases
// over the loopback tube and over TCP, and compares three things: the answer the client saw, the
// order in which the iterator lists the streams, and each record replayed as lines. A separate
// test kills the writing process and reads the file from its parent, to show that releasing the
// tube is enough to make an exchange readable.
struct RoadCase {
  const char* processorClass;
  int index;
  // Affects only the stored query; the live exchange and the stored answer stay as they are
  // without it.
  bool crunch;
  const char* queryName;
  const char* answerName;
};

const RoadCase kRoad[] = {
    {"P", 7, false, "0007_P_Output", "0007_P_Input"},
    {"P", 8, true, "0008_P_Output", "0008_P_Input"},
    {"LogoutProcessor", 9, false, "LogoutProcessor_Output", "LogoutProcessor_Input"},
};

// Opens the record file and its "Messages" storage; closes both when destroyed.
class RecordFile {
 public:
  // Messages() stays null when the file could not be opened, so users check it before going on.
  explicit RecordFile(const std::string& path) {
    _root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    if (_root->GetStorage()) _messages = _root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  }
  // Releases the inner storage before the root it came from.
  ~RecordFile() {
    if (_messages) _messages->Release();
    _root->Release();
  }
  // Lends the pointer without adding a reference, so the caller must not release it.
  VelOmyStorageHandler* Messages() const { return _messages; }

 private:
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
};

// The parameter is the kind of tube, "loopback" or "tcp".
class RecordingRoad : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "tcp") {
      ASSERT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR)), S_OK);
      // The port is asked from the server, so this has to come after a successful Start.
      parameters.Set("SidlTubeKind", "tcp")
          .Set("SidlHost", "127.0.0.1")
          .Set("SidlPort", std::to_string(server.Port()));
    } else {
      parameters.Set("SidlTubeKind", "loopback");
    }
  }
  VelTestFolder folder;
  VelComSidlServerProcess server;
  Parameters parameters;
};

// For index 7 the body is "select part 7" and " where id > 3", as two binaries behind the session
// header.
VelComSidlMessage QueryOf(const RoadCase& c) {
  return SessionQuery({"select part " + std::to_string(c.index), " where id > 3"});
}

TEST_P(RecordingRoad, RecordedExchangesReadBackAfterReopening) {
  const std::string path = folder.File("record.vst");
  {
    // The block closes the file before it is opened again below. The message storage is declared
    // after the file, so it is destroyed first.
    RecordFile file(path);
    ASSERT_NE(file.Messages(), nullptr);
    PLMMaintenanceMessageStorage storage(file.Messages());
    for (const RoadCase& c : kRoad) {
      // The same parameters serve all cases, so the class set for the previous one is replaced
      // here.
      parameters.Set("SidlProcessorClass", c.processorClass);
      ExchangeResult seen = RecordExchange(storage, parameters, c.processorClass, c.index,
                                           c.crunch, QueryOf(c));
      EXPECT_EQ(seen.query, S_OK) << c.queryName;
      EXPECT_EQ(seen.answer, LinesOf(QueryOf(c))) << c.answerName;  // the echo
    }
  }

  RecordFile file(path);
  ASSERT_NE(file.Messages(), nullptr);
  PLMMaintenanceMessageStorage storage(file.Messages());
  PLMMaintenanceMessageIterator iterator(storage);
  std::vector<std::string> names;
  PLMMaintenanceMessageStreamId id;
  while (iterator.GetNextMessageStreamId(id) == S_OK) names.push_back(id.ConvertToString().GetUTF8());
  std::vector<std::string> expected;
  for (const RoadCase& c : kRoad) {
    // The answer stream is opened first, so it comes first in the storage.
    expected.push_back(c.answerName);
    expected.push_back(c.queryName);
  }
  EXPECT_EQ(names, expected);

  for (const RoadCase& c : kRoad) {
    PLMMaintenanceMessageStreamId query(c.processorClass, c.index, PLMMaintenanceOutputMessage);
    PLMMaintenanceMessageStreamId answer(c.processorClass, c.index, PLMMaintenanceInputMessage);
    // Checked before GetMessageStream, which would make a missing stream and so hide its absence.
    ASSERT_TRUE(storage.HasMessageStream(query)) << c.queryName;
    ASSERT_TRUE(storage.HasMessageStream(answer)) << c.answerName;
    VelOmyStreamHandler* q = storage.GetMessageStream(query);
    VelOmyStreamHandler* a = storage.GetMessageStream(answer);
    // Crunching drops the four header items and joins the body into one binary: case 8 is stored
    // as "Crunch!select part 8 where id > 3".
    const Lines written = c.crunch ? LinesOf({VelComSidlItem::Binary("Crunch!select part " +
                                                                    std::to_string(c.index) + " where id > 3")})
                                   : LinesOf(QueryOf(c));
    EXPECT_EQ(Replay(q), Framed(written)) << c.queryName;
    EXPECT_EQ(Replay(a), Framed(LinesOf(QueryOf(c)))) << c.answerName;
    q->Release();
    a->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(Tubes, RecordingRoad, testing::Values("loopback", "tcp"));

// Each exchange is in the file once its tube is released: a writer killed
// right after releasing its recorder, with the file still open, leaves the
// exchange readable.
TEST(RecordingRoadDurability, ExchangeSurvivesACrashOnceItsTubeIsReleased) {
  VelTestFolder folder;
  const std::string path = folder.File("record.vst");
  // The child must never return into the test framework, so each of its paths ends in _exit or in
  // the signal.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // On the heap, so no destructor closes the file before the kill.
    RecordFile* writer = new RecordFile(path);  // never closed: the process dies
    if (!writer->Messages()) _exit(3);
    PLMMaintenanceMessageStorage* storage = new PLMMaintenanceMessageStorage(writer->Messages());
    Parameters parameters;
    parameters.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
    if (RecordExchange(*storage, parameters, "P", 1, false, {VelComSidlItem::Int(42)}).query != S_OK)
      _exit(4);
    // SIGKILL cannot be caught, so no cleanup code gets a chance to write anything more.
    raise(SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child that left by _exit fails here, and the printed status tells where: on Linux, exit code
  // 3 shows as 768.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  RecordFile reader(path);
  ASSERT_NE(reader.Messages(), nullptr);
  PLMMaintenanceMessageStorage storage(reader.Messages());
  PLMMaintenanceMessageStreamId query("P", 1, PLMMaintenanceOutputMessage);
  PLMMaintenanceMessageStreamId answer("P", 1, PLMMaintenanceInputMessage);
  ASSERT_TRUE(storage.HasMessageStream(query));
  ASSERT_TRUE(storage.HasMessageStream(answer));
  VelOmyStreamHandler* q = storage.GetMessageStream(query);
  VelOmyStreamHandler* a = storage.GetMessageStream(answer);
  EXPECT_EQ(Replay(q), Framed({"int 42"}));
  EXPECT_EQ(Replay(a), Framed({"int 42"}));
  q->Release();
  a->Release();
}

}  // namespace
