// The fault loop: a whole recording session (make the record file, record a
// few exchanges through the tube recorder over the loopback tube, commit,
// close, reopen and read everything back) runs with the Nth call of one kind
// of file-system call failing, once, for a while (a disk that fills and
// gets room again) or from then on, for every N until a run meets no fault. In every run each exchange is either stored whole or
// its failure reached the caller, nothing read back is wrong, and afterwards,
// with the shim disarmed, the file opens (or is refused as damaged), passes
// SQLite's integrity check and still holds every exchange that was stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "FaultVfs.h"
#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelHashDico.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

struct Exchange {
  const char* processor;
  int index;
  bool crunch;
  std::vector<std::string> body;  // binaries after the session header
};

const Exchange kSession[] = {
    // Recorded, without a fault, before the faulted part when the loop runs
    // over an existing recording.
    {"LoginProcessor", 1, false, {"LOGIN alice"}},
    {"QueryProcessor", 2, false, {std::string(30000, 'p')}},
    // The faulted part.
    {"QueryProcessor", 3, false, {"SELECT name FROM part WHERE id = 42"}},
    {"QueryProcessor", 4, true, {"SELECT id FROM part", std::string(9000, 'x')}},
    {"ExpandProcessor", 5, false, {"EXPAND A-100", std::string(70000, 'y')}},
};
constexpr int kExchanges = int(sizeof kSession / sizeof kSession[0]);
constexpr int kFaulted = 2;  // the first exchange of the faulted part
constexpr HRESULT kNotRecorded = S_FALSE;  // what the caller was told of an exchange not recorded

std::string StreamName(const Exchange& e, PLMMaintenanceMessageStreamType type) {
  return PLMMaintenanceMessageStreamId(e.processor, e.index, type).ConvertToString().GetUTF8();
}

// The first failure of a step, or S_OK.
HRESULT Step(HRESULT so_far, HRESULT next) { return FAILED(so_far) ? so_far : next; }

// Writes the query, reads the echoed answer, commits both records: the
// first failure the client saw, or S_OK when the exchange is stored.
HRESULT Record(PLMMaintenanceMessageStorage& storage, const Exchange& e) {
  VelHashDico parameters;
  parameters.Insert("SidlTubeKind", const_cast<char*>("loopback"));
  parameters.Insert("SidlProcessorClass", const_cast<char*>(e.processor));
  VelIComSidlStreamTube* live = nullptr;
  HRESULT hr = VelComSidlCreateStreamTube(&parameters, &live);
  if (FAILED(hr)) return hr;
  StreamRef answerRecord(
      storage.GetMessageStream(PLMMaintenanceMessageStreamId(e.processor, e.index, PLMMaintenanceInputMessage)));
  StreamRef queryRecord(
      storage.GetMessageStream(PLMMaintenanceMessageStreamId(e.processor, e.index, PLMMaintenanceOutputMessage)));
  if (!answerRecord || !queryRecord) {
    live->Release();
    return E_FAIL;
  }
  auto* recorder = new VelOmyTubeRecorder(live, &parameters, answerRecord.get(), queryRecord.get(), e.crunch);
  live->Release();

  VelIComSidlOutputStream* q = nullptr;
  hr = recorder->GetQueryStream(&q);
  if (SUCCEEDED(hr)) {
    hr = q->BeginStream();
    hr = Step(hr, q->WriteInt(1));
    hr = Step(hr, q->WriteInt(2));
    hr = Step(hr, q->WriteString("user=alice"));
    hr = Step(hr, q->WriteString("session=4711"));
    for (const std::string& b : e.body) hr = Step(hr, q->WriteBinary(b.data(), int(b.size())));
    hr = Step(hr, q->EndStream());
    q->Release();
  }
  VelIComSidlInputStream* a = nullptr;
  if (SUCCEEDED(hr)) hr = recorder->GetAnswerStream(&a);
  if (SUCCEEDED(hr)) {
    int i = 0;
    VelUnicodeString s;
    hr = a->BeginStream();
    hr = Step(hr, a->ReadInt(i));
    hr = Step(hr, a->ReadInt(i));
    hr = Step(hr, a->ReadString(s));
    hr = Step(hr, a->ReadString(s));
    for (const std::string& b : e.body) {
      std::string buffer(b.size() + 1, '\0');
      unsigned int count = 0;
      hr = Step(hr, a->ReadBinary(buffer.data(), unsigned(buffer.size()), &count));
    }
    hr = Step(hr, a->EndStream());
    a->Release();
  }
  // A client of a tube learns of its exchange from the end of the answer;
  // one that holds the recorder may also ask.
  if (e.index % 2 == 0) hr = Step(hr, recorder->CommitRecords());
  recorder->Release();
  return hr;
}

// Records the exchanges [first, end) into the recording at `path` (made
// when missing); sets what the caller was told of each.
void RecordSession(const std::string& path, int first, int end, std::vector<HRESULT>* told) {
  for (int i = first; i < end; ++i) (*told)[size_t(i)] = E_FAIL;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  if (!root->GetStorage()) return;
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  if (!messages) return;
  PLMMaintenanceMessageStorage storage(messages.get());
  for (int i = first; i < end; ++i) (*told)[size_t(i)] = Record(storage, kSession[i]);
}

// What a reader finds: every message stream the iterator lists, with its
// bytes; `complete` is false when some step failed (and was told so).
struct Found {
  bool opened = false;
  bool complete = false;
  std::map<std::string, std::string> streams;
  std::vector<std::string> unreadable;
};

Found ReadSession(const std::string& path) {
  Found found;
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  if (!root->GetStorage()) return found;
  found.opened = true;
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  if (!messages) return found;
  PLMMaintenanceMessageStorage storage(messages.get());
  PLMMaintenanceMessageIterator iterator(storage);
  PLMMaintenanceMessageStreamId id;
  HRESULT hr;
  std::vector<std::string> names;
  while ((hr = iterator.GetNextMessageStreamId(id)) == S_OK) names.push_back(id.ConvertToString().GetUTF8());
  found.complete = hr == S_FALSE;
  for (const std::string& name : names) {
    StreamRef s(messages->OpenStream(name, VEL_STG_READ));
    if (!s) {
      found.complete = false;
      found.unreadable.push_back(name);
      continue;
    }
    const std::vector<char>& bytes = s->GetStream()->Bytes();
    found.streams[name] = std::string(bytes.begin(), bytes.end());
  }
  return found;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string verdict = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    else
      verdict = sqlite3_errmsg(db);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return verdict;
}

class RecordingFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    VelTestFolder folder;
    VelReportCapture quiet;
    std::vector<HRESULT> told(kExchanges, E_FAIL);
    RecordSession(folder.File("clean.rec"), 0, kExchanges, &told);
    for (HRESULT hr : told) ASSERT_EQ(hr, S_OK);
    Found clean = ReadSession(folder.File("clean.rec"));
    ASSERT_TRUE(clean.complete);
    expected = new std::map<std::string, std::string>(clean.streams);
  }
  static void TearDownTestSuite() {
    delete expected;
    expected = nullptr;
  }

  // One faulted run, over a new recording or one that holds the first
  // exchanges already, its invariants checked as test failures that name
  // the run. Sets *fired when the shim failed some call.
  void Run(FaultVfs& vfs, FaultKind kind, int64_t nth, int64_t count, bool existing, bool* fired) {
    VelTestFolder folder;
    const std::string path = folder.File("session.rec");
    const std::string run = std::string(FaultKindName(kind)) + " #" + std::to_string(nth) +
                            (count == FaultVfs::kForever ? " from then on" : " for " + std::to_string(count)) +
                            (existing ? " into an existing recording" : "");
    VelReportCapture reports;
    std::vector<HRESULT> told(kExchanges, kNotRecorded);
    if (existing) {
      RecordSession(path, 0, kFaulted, &told);
      for (int i = 0; i < kFaulted; ++i) ASSERT_EQ(told[size_t(i)], S_OK);
    }
    vfs.Arm(kind, nth, count);
    RecordSession(path, kFaulted, kExchanges, &told);
    Found during = ReadSession(path);
    *fired = vfs.Failed() > 0;
    vfs.Disarm();
    size_t reportsBefore = reports.Count();

    for (int i = 0; i < kExchanges; ++i) {
      if (FAILED(told[size_t(i)])) {
        EXPECT_GT(reportsBefore, 0u) << run << ": a failure without a report";
      }
    }
    // Nothing read under the fault is wrong.
    CheckBytes(during, told, run + ": read");
    if (during.complete && during.opened) {
      for (int i = 0; i < kExchanges; ++i) {
        if (told[size_t(i)] != S_OK) continue;
        for (auto type : {PLMMaintenanceOutputMessage, PLMMaintenanceInputMessage}) {
          EXPECT_EQ(during.streams.count(StreamName(kSession[i], type)), 1u)
              << run << ": a stored exchange missing from a listing that answered complete";
        }
      }
    }

    // Without the fault: the file opens (or is refused), is sound, and
    // holds every exchange that was stored, byte for byte.
    Found after = ReadSession(path);
    bool anyStored = false;
    for (HRESULT hr : told) anyStored = anyStored || hr == S_OK;
    if (anyStored) {
      ASSERT_TRUE(after.opened) << run << ": a file that held stored exchanges is refused";
      EXPECT_TRUE(after.complete) << run << ": the file cannot be read whole";
    }
    if (after.opened) {
      EXPECT_EQ(IntegrityCheck(path), "ok") << run;
    }
    CheckBytes(after, told, run + ": stored");
    for (int i = 0; i < kExchanges; ++i) {
      if (told[size_t(i)] != S_OK) continue;
      for (auto type : {PLMMaintenanceOutputMessage, PLMMaintenanceInputMessage}) {
        EXPECT_EQ(after.streams.count(StreamName(kSession[i], type)), 1u)
            << run << ": exchange " << kSession[i].index << " was told stored but is not";
      }
    }
  }

  // Every stream found holds its recorded bytes. A stream of an exchange
  // whose failure the caller was told may also be empty: opening a message
  // stream for writing makes it, and the exchange failed before anything
  // was written into it.
  static void CheckBytes(const Found& found, const std::vector<HRESULT>& told, const std::string& where) {
    for (const auto& [name, bytes] : found.streams) {
      auto want = expected->find(name);
      ASSERT_NE(want, expected->end()) << where << ": a stream that was never recorded: " << name;
      bool failed = false;
      for (int i = 0; i < kExchanges; ++i)
        for (auto type : {PLMMaintenanceOutputMessage, PLMMaintenanceInputMessage})
          if (StreamName(kSession[i], type) == name) failed = FAILED(told[size_t(i)]);
      if (failed && bytes.empty()) continue;
      EXPECT_EQ(bytes.size(), want->second.size()) << where << ": " << name;
      EXPECT_TRUE(bytes == want->second) << where << ": wrong bytes in " << name;
    }
  }

  static std::map<std::string, std::string>* expected;
};
std::map<std::string, std::string>* RecordingFaults::expected = nullptr;

// Bounds a loop whose fault would never stop firing.
constexpr int64_t kMaxRuns = 4000;

// How many calls fail: one, a few in a row, or all from the first on.
constexpr int64_t kCounts[] = {1, 6, FaultVfs::kForever};

class RecordingFaultLoop : public RecordingFaults,
                           public testing::WithParamInterface<std::tuple<FaultKind, int, bool>> {};

TEST_P(RecordingFaultLoop, EveryExchangeStoredWholeOrReportedNotStored) {
  auto [kind, countIndex, existing] = GetParam();
  const int64_t count = kCounts[countIndex];
  FaultVfs vfs;
  int64_t nth = 1;
  for (; nth <= kMaxRuns; ++nth) {
    bool fired = false;
    Run(vfs, kind, nth, count, existing, &fired);
    if (HasFatalFailure() || !fired) break;
  }
  EXPECT_LT(nth, kMaxRuns) << "the session never ran through without a fault";
  RecordProperty("runs", std::to_string(nth));
}

std::string RunName(const testing::TestParamInfo<std::tuple<FaultKind, int, bool>>& info) {
  static const char* const kCountNames[] = {"_once", "_for_a_while", "_persistent"};
  std::string name = FaultKindName(std::get<0>(info.param));
  for (char& c : name)
    if (c == ' ') c = '_';
  return name + kCountNames[std::get<1>(info.param)] + (std::get<2>(info.param) ? "_into_existing" : "_new_file");
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, RecordingFaultLoop,
    testing::Combine(testing::Values(FaultKind::kOpen, FaultKind::kRead, FaultKind::kWrite, FaultKind::kTruncate,
                                     FaultKind::kSync, FaultKind::kLock, FaultKind::kFileSize, FaultKind::kDelete),
                     testing::Range(0, 3), testing::Bool()),
    RunName);

}  // namespace
