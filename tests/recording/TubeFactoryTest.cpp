// Tube factories as a client uses them: the default factory found on the
// default session record manager created by name, its tubes over the
// loopback and TCP tubes, its log information in the audit log; and a
// recording factory derived from the record tube utilities, recording a
// session into the record data of a manager derived from the session record
// manager base, read back after the file is reopened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "PLMMaintenanceMessageIterator.h"
#include "RecordingRoad.h"
#include "VelComSidlServerProcess.h"
#include "VelDictionary.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmyAuditLogMgt.h"
#include "VelOmySessionRecordManagerAdapter.h"
#include "VelPLMRecordTubeUtils.h"
#include "VelQuery.h"
#include "VelReleaseRef.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

// The tests run whole exchanges through tubes got from a factory or straight from the record tube
// utilities, writing a query and reading its echo, so the expected answer is the query itself.
// OverTubes supplies connection parameters for the loopback and TCP runs, and RecordedTube
// supplies an open message storage. The recording tests release a tube before they open its record
// streams by name and compare the replay with the framed items. The audit log belongs to the whole
// process, so its tests compare line counts before and after their own calls.
const char kUtilsSource[] = "Tessaline\\Brannock.m\\src\\VelPLMRecordTubeUtils";

// The audit log of this process goes to a folder of the tests' own.
class AuditFolder : public testing::Environment {
 public:
  // Runs before the first test, so the first factory already finds VelTemp pointing here. The last
  // argument of setenv is 1, which replaces a value inherited from the shell.
  void SetUp() override {
    folder = std::make_unique<VelTestFolder>();
    setenv("VelTemp", folder->Path().c_str(), 1);
  }
  // Runs after the last test, so the path that AuditFile builds stays usable through all of them.
  void TearDown() override { folder.reset(); }
  std::unique_ptr<VelTestFolder> folder;
};
// The test framework owns the environment and deletes it, so this pointer must not be deleted. It
// is kept only to reach the folder, which is null until SetUp has run.
AuditFolder* const kAuditFolder =
    static_cast<AuditFolder*>(testing::AddGlobalTestEnvironment(new AuditFolder));

// The process's audit log file, made with the first factory; "" while there is none.
std::string AuditFile() {
  // With an error code given, a folder that does not exist yields an end iterator instead of an
  // exception. The loop is then skipped and the result is "".
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::path(kAuditFolder->folder->Path()) / "AuditOrb";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The suffix has 11 characters. Asking for more than 11 keeps the subtraction from wrapping on
    // short names and demands something before the suffix: "x_perfos.log" matches, "_perfos.log"
    // alone does not.
    if (name.size() > 11 && name.compare(name.size() - 11, 11, "_perfos.log") == 0)
      return entry.path().string();
  }
  return "";
}

// Counts newline characters, so an unfinished last line does not count. The file is read again on
// each call, which lets two calls around an action measure the lines it added.
size_t AuditLines() {
  const std::string text = VelReadWholeFile(AuditFile());
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The tube factory of a default manager created by name, as a client gets it.
VelIOmyTubeFactory* DefaultFactory() {
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent("VelOmySessionDefaultManager",
                                     VelIOmySessionRecordManager::ClassId(), &out)))
    return nullptr;
  auto* manager = static_cast<VelBaseUnknown*>(out);
  VelIOmyTubeFactory* factory = VelQuery<VelIOmyTubeFactory>(manager);
  manager->Release();  // the factory keeps its manager alive
  // The caller gets a reference to release, which the tests hand to a Ref, and must check for null
  // because creation can fail above.
  return factory;
}

// The tests build a Ref straight from pointers that already carry a reference, such as the result
// of new or of CreateTube, and do not release the raw pointer afterwards.
template <class T>
using Ref = VelRef<T>;

// One exchange through `tube`: the query written, the answer read (the
// echo of the query).
Lines Exchange(VelIComSidlStreamTube* tube, const VelComSidlMessage& query, HRESULT* written) {
  VelIComSidlOutputStream* q = nullptr;
  *written = tube->GetQueryStream(&q);
  // A success without a stream counts as a failure too. The returned text differs from the
  // expected echo, so the caller's comparison fails and shows which half of the exchange broke,
  // while `written` still holds the code of GetQueryStream.
  if (FAILED(*written) || !q) return {"no query stream"};
  *written = WriteItems(q, query);
  // The query stream is finished and released before the answer is asked for, so writing and
  // reading never overlap on the tube.
  q->Release();
  VelIComSidlInputStream* a = nullptr;
  if (FAILED(tube->GetAnswerStream(&a)) || !a) return {"no answer stream"};
  // The query is passed along because the answer is expected to hold the same items in the same
  // order.
  Lines lines = ReadItems(a, query);
  a->Release();
  return lines;
}

// Parameters of the loopback tube, or of the TCP tube to a server started
// for the test.
class OverTubes : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "tcp") {
      // A fatal failure in SetUp makes the framework skip the test body, so nothing runs against a
      // server that did not start. Start must also come before Port, whose value goes into the
      // parameters below.
      ASSERT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR)), S_OK);
      parameters.Set("SidlTubeKind", "tcp")
          .Set("SidlHost", "127.0.0.1")
          .Set("SidlPort", std::to_string(server.Port()));
    } else {
      parameters.Set("SidlTubeKind", "loopback");
    }
  }
  // Members are destroyed in reverse order, after the locals of the test body. Tubes therefore go
  // before the server object, and the server object before the folder.
  VelTestFolder folder;
  VelComSidlServerProcess server;
  Parameters parameters;
};

// --- the default factory ---

using DefaultTubeFactory = OverTubes;

// The same reference-counted factory serves both rounds, while the tube of a round is released at
// the end of its loop body. The second round shows that the factory still works after its first
// tube is gone.
TEST_P(DefaultTubeFactory, GivesLiveTubesInEnvelopes) {
  Ref<VelIOmyTubeFactory> factory(DefaultFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(factory->IsA(), "VelOmyDefaultTubeFactory");
  // The factory answers for its manager.
  Ref<VelIOmySessionRecordManager> manager(VelQuery<VelIOmySessionRecordManager>(factory.get()));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetRecordMode(), VelIOmySessionRecordManager::NoRecording);

  for (int round = 0; round < 2; ++round) {  // one tube per exchange, each its own
    VelIComSidlStreamTube* raw = nullptr;
    ASSERT_EQ(factory->CreateTube(parameters.Get(), &raw), S_OK);
    Ref<VelIComSidlStreamTube> tube(raw);
    EXPECT_STREQ(tube->IsA(), "VelOmyTubeEnveloppe");
    EXPECT_EQ(tube->SetConnectionParameters(parameters.Get()), S_OK);
    EXPECT_EQ(tube->SetConnectionParameters(nullptr), E_INVALIDARG);  // the live tube's answer
    // The second string holds the two bytes 0 and 1. Its length is given because a plain C string
    // would end at the zero, and the echo then shows that embedded zeros survive the trip.
    const VelComSidlMessage query =
        SessionQuery({"select part " + std::to_string(round), std::string("\0\1", 2)});
    // Starts as a failure so that the S_OK checked below has to come from Exchange.
    HRESULT written = E_FAIL;
    EXPECT_EQ(Exchange(tube.get(), query, &written), LinesOf(query));
    EXPECT_EQ(written, S_OK);
  }
}

// The suite is registered under the alias, not under OverTubes, so each alias gets its own
// instantiation and its tests run once per value.
INSTANTIATE_TEST_SUITE_P(Tubes, DefaultTubeFactory, testing::Values("loopback", "tcp"));

TEST(DefaultTubeFactoryRefuses, ParametersTheLiveTubeRefusesGiveNoTube) {
  Ref<VelIOmyTubeFactory> factory(DefaultFactory());
  ASSERT_NE(factory, nullptr);
  // The values are chosen so that the refusal has a clear cause: 70000 is above 65535, the highest
  // TCP port, and the host name comes with a valid port, which leaves only the host to refuse.
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> values;
  } cases[] = {
      {"no tube kind", {}},
      {"unknown tube kind", {{"SidlTubeKind", "carrier-pigeon"}}},
      {"tcp without port", {{"SidlTubeKind", "tcp"}}},
      {"tcp port out of range", {{"SidlTubeKind", "tcp"}, {"SidlPort", "70000"}}},
      {"host name", {{"SidlTubeKind", "tcp"}, {"SidlHost", "example.com"}, {"SidlPort", "9"}}},
  };
  // This address is only compared, never dereferenced. Starting from null would not do, since a
  // factory that wrote null on failure would then look the same as one that wrote nothing.
  auto* sentinel = reinterpret_cast<VelIComSidlStreamTube*>(0x1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set for each case, so that no key of an earlier case can fill the gap being tested.
    Parameters p;
    for (const auto& [key, value] : c.values) p.Set(key, value);
    VelIComSidlStreamTube* tube = sentinel;
    EXPECT_EQ(factory->CreateTube(p.Get(), &tube), E_FAIL);
    EXPECT_EQ(tube, sentinel);  // not written
  }
  VelIComSidlStreamTube* tube = sentinel;
  EXPECT_EQ(factory->CreateTube(nullptr, &tube), E_FAIL);
  EXPECT_EQ(tube, sentinel);

  // Capturing starts only now, so the count covers just the call with the null out-pointer. Its
  // parameters are good, which separates this misuse (E_UNEXPECTED and a report) from refused
  // parameters (E_FAIL).
  VelReportCapture reports;
  Parameters loopback;
  loopback.Set("SidlTubeKind", "loopback");
  EXPECT_EQ(factory->CreateTube(loopback.Get(), nullptr), E_UNEXPECTED);
  EXPECT_EQ(reports.Count(), 1u);
}

// S_FALSE is a success code, so a client that tests with FAILED carries on as if recording were
// supported. Stopping twice gives the same answer because no start was remembered.
TEST(DefaultTubeFactoryRefuses, RecordingControlsDoNothing) {
  Ref<VelIOmyTubeFactory> factory(DefaultFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->ResetIDs(), S_FALSE);
  EXPECT_EQ(factory->SetErrorReporter(nullptr), S_FALSE);
  EXPECT_EQ(factory->StartForceRecording(""), S_FALSE);
  EXPECT_EQ(factory->StartForceRecording("support case 4711"), S_FALSE);
  EXPECT_EQ(factory->StopForceRecording(), S_FALSE);
  EXPECT_EQ(factory->StopForceRecording(), S_FALSE);
}

TEST(TubeFactoryAuditLog, PerfoRecordsGiveOneLineEachOthersNone) {
  Ref<VelIOmyTubeFactory> factory(DefaultFactory());
  ASSERT_NE(factory, nullptr);
  // Checked after the factory exists, since the file is made with the first one. A missing name at
  // this point means there is no log to count in.
  if (AuditFile().empty()) GTEST_SKIP() << "audit log switched off";
  // Earlier tests may have written to the same file, so only the growth from here on can be
  // checked.
  const size_t before = AuditLines();
  VelListValVelUnicodeString items;
  items.Append("Index");
  items.Append("3");
  factory->AddLogInfos("Perfo", "PLMQuery", items);
  EXPECT_EQ(AuditLines(), before + 1);
  factory->AddLogInfos("Audit", "PLMQuery", items);
  // This word begins with "Perfo" yet adds no line, so the kind has to match as a whole and not as
  // a prefix.
  factory->AddLogInfos("Perfomance", "PLMQuery", items);
  EXPECT_EQ(AuditLines(), before + 1);
  const std::string text = VelReadWholeFile(AuditFile());
  // The items are read in pairs of name and value: "Index" and "3" become "Index=3" behind the
  // operation. The search is for a part of the text because what stands before it on the line is
  // not fixed here.
  EXPECT_NE(text.find("Operation=PLMQuery;Index=3\n"), std::string::npos) << text;
}

// --- a recording factory derived from the record tube utilities ---

// A recording library's manager: it records into the file it is given.
class RecordingManager : public VelOmySessionRecordManagerAdapter {
 public:
  RecordMode GetRecordMode() override { return Recording; }

 protected:
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString&) override { return S_OK; }
};

// A recording library's factory: each tube is the next exchange, recorded
// into the manager's message storage.
class RecordingFactory : public VelPLMRecordTubeUtils {
 public:
  // The index counts up from firstIndex, one per tube asked for: with 3, the first exchange is
  // recorded as 0003 and the next one has index 4.
  RecordingFactory(VelOmyStorageHandler* messages, int firstIndex)
      : _storage(messages), _next(firstIndex) {}

 protected:
  // The index moves on even when no tube comes back, so a refused exchange leaves a gap in the
  // numbering. A null tube becomes E_FAIL. The final 0 means that queries are recorded in full,
  // not crunched.
  HRESULT _CreateLiveTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override {
    *tube = CreateRecordedTube(_storage, parameters, ExtractProcessorClass(parameters), _next++, 0);
    return *tube ? S_OK : E_FAIL;
  }

 private:
  PLMMaintenanceMessageStorage _storage;
  // Copied along with the factory, so a copy continues from the same index and then counts
  // separately.
  int _next;
};

using RecordingTubeFactory = OverTubes;

TEST_P(RecordingTubeFactory, RecordsASessionThatReadsBackAfterReopening) {
  const std::string path = folder.File("session.vst");
  ASSERT_TRUE(VelWriteWholeFile(path, ""));  // a new recording: an empty file
  const VelComSidlMessage login = SessionQuery({"select part 3"});
  const VelComSidlMessage logout = {VelComSidlItem::Int(7), VelComSidlItem::String("bye"),
                                    VelComSidlItem::Double(0.25)};
  {
    // The block's locals are released in reverse order: factory, message storage, manager. Keeping
    // them in this block is what closes the recording before the reader below opens the same path.
    Ref<RecordingManager> manager(new RecordingManager());
    ASSERT_EQ(manager->SetPathToRecordData(path.c_str()), S_OK);
    Ref<VelOmyStorageHandler> messages(manager->OpenMessageStorage());
    ASSERT_NE(messages, nullptr);
    Ref<RecordingFactory> factory(new RecordingFactory(messages.get(), 3));
    const struct {
      const char* processorClass;
      const VelComSidlMessage* query;
    } session[] = {{"P", &login}, {"LogoutProcessor", &logout}};
    for (const auto& exchange : session) {
      SCOPED_TRACE(exchange.processorClass);
      // Both rounds use the same parameter set, so the second value replaces "P". The factory
      // reads the class from there when it names the records.
      parameters.Set("SidlProcessorClass", exchange.processorClass);
      VelIComSidlStreamTube* raw = nullptr;
      ASSERT_EQ(factory->CreateTube(parameters.Get(), &raw), S_OK);
      Ref<VelIComSidlStreamTube> tube(raw);
      EXPECT_STREQ(tube->IsA(), "VelOmyTubeEnveloppe");
      HRESULT written = E_FAIL;
      EXPECT_EQ(Exchange(tube.get(), *exchange.query, &written), LinesOf(*exchange.query));
      EXPECT_EQ(written, S_OK);
    }
  }  // tubes, factory, storage and manager released: the file is closed

  // A second manager is used so that what is read must come from the file and not from anything
  // the first one kept in memory.
  Ref<RecordingManager> reader(new RecordingManager());
  ASSERT_EQ(reader->SetPathToRecordData(path.c_str()), S_OK);
  Ref<VelOmyStorageHandler> messages(reader->OpenMessageStorage());
  ASSERT_NE(messages, nullptr);
  PLMMaintenanceMessageStorage storage(messages.get());
  PLMMaintenanceMessageIterator iterator(storage);
  std::vector<std::string> names;
  PLMMaintenanceMessageStreamId id;
  while (iterator.GetNextMessageStreamId(id) == S_OK)
    names.push_back(id.ConvertToString().GetUTF8());
  // The comparison covers order as well as content, and the order is that of the names' bytes. The
  // logout exchange has index 4, but its names carry no number.
  EXPECT_EQ(names, (std::vector<std::string>{"0003_P_Input", "0003_P_Output",
                                             "LogoutProcessor_Input", "LogoutProcessor_Output"}));
  // The names are seen from the client: Output is the query it sent and Input is the answer it
  // received. Both hold the same items here because the answer is an echo.
  const struct {
    const char* name;
    const VelComSidlMessage* items;
  } recorded[] = {{"0003_P_Output", &login},
                  {"0003_P_Input", &login},
                  {"LogoutProcessor_Output", &logout},
                  {"LogoutProcessor_Input", &logout}};
  for (const auto& r : recorded) {
    Ref<VelOmyStreamHandler> stream(messages->OpenStream(r.name, VEL_STG_READ));
    ASSERT_NE(stream, nullptr) << r.name;
    EXPECT_EQ(Replay(stream.get()), Framed(LinesOf(*r.items))) << r.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tubes, RecordingTubeFactory, testing::Values("loopback", "tcp"));

// --- the record tube utilities ---

TEST(RecordTubeUtils, ExtractsTheProcessorClass) {
  Parameters p;
  p.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "PLMQueryProcessor");
  VelReportCapture reports;
  EXPECT_EQ(VelPLMRecordTubeUtils::ExtractProcessorClass(p.Get()).GetUTF8(), "PLMQueryProcessor");
  EXPECT_EQ(reports.Count(), 0u);

  Parameters without;
  without.Set("SidlTubeKind", "loopback");
  EXPECT_EQ(VelPLMRecordTubeUtils::ExtractProcessorClass(without.Get()).GetUTF8(), "");
  // Stops the test on a wrong count, since the next line reads the first report and would run past
  // the end of an empty list.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].file, kUtilsSource);

  // A try block is used because the text and file of the thrown report are checked. If the call
  // returns normally, ADD_FAILURE makes the test fail.
  try {
    VelPLMRecordTubeUtils::ExtractProcessorClass(nullptr);
    ADD_FAILURE() << "no fatal report";
  } catch (const VelFatalReport& fatal) {
    EXPECT_STREQ(fatal.what(), "AssertionFailed:iConnectionParameters");
    EXPECT_EQ(fatal.file, kUtilsSource);
  }
}

// The message storage of a fresh record file, released with the test.
class RecordedTube : public testing::Test {
 protected:
  // The root has to be opened before the storage inside it. The members are declared in the same
  // order, so the storage is released before its root and the folder goes last.
  void SetUp() override {
    path = folder.File("record.vst");
    root.reset(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    messages.reset(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_NE(messages, nullptr);
    parameters.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
  }
  VelTestFolder folder;
  std::string path;
  Ref<VelOmyStorageHandler> root;
  Ref<VelOmyStorageHandler> messages;
  Parameters parameters;
};

// Names that do not read back are the recording's format all the same: the
// exchange is recorded under them, and the call says so once.
TEST_F(RecordedTube, RecordsUnderTheNamesOfTheExchange) {
  // The index is padded to four digits, so 3 gives 0003, and the logout class drops it altogether,
  // so 12 appears nowhere. An underscore inside the class, or an empty class, gives a name whose
  // parts cannot be told apart again.
  const struct {
    const char* processorClass;
    int index;
    const char* queryName;
    const char* answerName;
    bool readsBack;
  } cases[] = {
      {"P", 3, "0003_P_Output", "0003_P_Input", true},
      {"LogoutProcessor", 12, "LogoutProcessor_Output", "LogoutProcessor_Input", true},
      {"Query_Processor", 5, "0005_Query_Processor_Output", "0005_Query_Processor_Input", false},
      {"", 6, "0006__Output", "0006__Input", false},
  };
  PLMMaintenanceMessageStorage storage(messages.get());
  const VelComSidlMessage query = {VelComSidlItem::Int(42), VelComSidlItem::String("where")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queryName);
    parameters.Set("SidlProcessorClass", c.processorClass);
    // Created inside the loop so that each case starts counting at zero.
    VelReportCapture reports;
    Ref<VelIComSidlStreamTube> tube(VelPLMRecordTubeUtils::CreateRecordedTube(
        storage, parameters.Get(), c.processorClass, c.index, 0));
    ASSERT_NE(tube, nullptr);
    EXPECT_STREQ(tube->IsA(), "VelOmyTubeRecorder");  // not in an envelope
    ASSERT_EQ(reports.Count(), c.readsBack ? 0u : 1u);
    if (!c.readsBack) {
      EXPECT_EQ(reports.reports[0].file, kUtilsSource);
      EXPECT_NE(reports.reports[0].message.find(c.queryName), std::string::npos)
          << reports.reports[0].message;
    }
    HRESULT written = E_FAIL;
    EXPECT_EQ(Exchange(tube.get(), query, &written), LinesOf(query));
    // The recorder is released before its records are opened for reading, so the streams are
    // complete by then.
    tube.reset();
    Ref<VelOmyStreamHandler> q(messages->OpenStream(c.queryName, VEL_STG_READ));
    Ref<VelOmyStreamHandler> a(messages->OpenStream(c.answerName, VEL_STG_READ));
    ASSERT_TRUE(q && a);
    EXPECT_EQ(Replay(q.get()), Framed(LinesOf(query)));
    EXPECT_EQ(Replay(a.get()), Framed(LinesOf(query)));
  }
}

// The last argument of CreateRecordedTube turns crunching on. The two texts are joined behind
// "Crunch!" into one binary item, while the exchange itself still carries the whole query.
TEST_F(RecordedTube, CrunchesTheQueryWhenAsked) {
  PLMMaintenanceMessageStorage storage(messages.get());
  const VelComSidlMessage query = SessionQuery({"select part", " where id > 3"});
  Ref<VelIComSidlStreamTube> tube(
      VelPLMRecordTubeUtils::CreateRecordedTube(storage, parameters.Get(), "P", 1, 1));
  ASSERT_NE(tube, nullptr);
  HRESULT written = E_FAIL;
  EXPECT_EQ(Exchange(tube.get(), query, &written), LinesOf(query));
  tube.reset();
  Ref<VelOmyStreamHandler> q(messages->OpenStream("0001_P_Output", VEL_STG_READ));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Replay(q.get()), Framed(LinesOf({VelComSidlItem::Binary("Crunch!select part where id > 3")})));
}

TEST_F(RecordedTube, NoLiveTubeNoRecorder) {
  PLMMaintenanceMessageStorage storage(messages.get());
  Parameters refused;
  refused.Set("SidlTubeKind", "tcp");  // no port
  VelReportCapture reports;
  EXPECT_EQ(VelPLMRecordTubeUtils::CreateRecordedTube(storage, refused.Get(), "P", 1, 0), nullptr);
  EXPECT_EQ(VelPLMRecordTubeUtils::CreateRecordedTube(storage, nullptr, "P", 1, 0), nullptr);
  EXPECT_EQ(reports.Count(), 2u);
  // The live tube has to be made before the record streams are opened. In the other order a
  // refused connection would leave an empty record behind.
  EXPECT_EQ(messages->HasStream("0001_P_Output"), 0);  // nothing opened
}

// Without a storage the tube is still created, and the failure appears only when a stream is asked
// for. Callers therefore cannot take a non-null tube as proof that recording works.
TEST_F(RecordedTube, WithoutAStorageTheRecorderRefusesItsStreams) {
  PLMMaintenanceMessageStorage none;
  VelReportCapture reports;
  Ref<VelIComSidlStreamTube> tube(
      VelPLMRecordTubeUtils::CreateRecordedTube(none, parameters.Get(), "P", 1, 0));
  ASSERT_NE(tube, nullptr);
  VelIComSidlOutputStream* q = nullptr;
  VelIComSidlInputStream* a = nullptr;
  EXPECT_EQ(tube->GetQueryStream(&q), E_UNEXPECTED);
  EXPECT_EQ(tube->GetAnswerStream(&a), E_UNEXPECTED);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_GE(reports.Count(), 2u);
}

// A factory copy has its own audit log manager: the source may go first,
// and neither closes a file the other still writes.
TEST(TubeFactoryCopies, EachCopyWritesTheAuditLogOnItsOwn) {
  { Ref<VelIOmyTubeFactory> first(DefaultFactory()); }  // the first factory makes the audit file
  if (AuditFile().empty()) GTEST_SKIP() << "audit log switched off";
  VelTestFolder folder;
  Ref<VelOmyStorageHandler> root(
      new VelOmyStorageHandler(folder.File("r.vst"), VEL_STG_RECORD_DATA, 1));
  Ref<VelOmyStorageHandler> messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
  // Held by a raw pointer because it is released halfway through, before either copy writes, so
  // that neither can lean on it.
  auto* source = new RecordingFactory(messages.get(), 1);
  Ref<RecordingFactory> copy(new RecordingFactory(*source));
  Ref<RecordingFactory> assigned(new RecordingFactory(messages.get(), 9));
  *assigned = *source;
  source->Release();

  const size_t before = AuditLines();
  VelListValVelUnicodeString items;
  items.Append("Copy");
  items.Append("1");
  copy->AddLogInfos("Perfo", "Copied", items);
  assigned->AddLogInfos("Perfo", "Assigned", items);
  copy.reset();
  assigned.reset();
  // Counted after both copies are gone: one line from each, so releasing the copies took nothing
  // away from the file.
  EXPECT_EQ(AuditLines(), before + 2);
}

}  // namespace
