// brannock demo: goes the client's road. It creates the recording session
// manager by name, sets the record data path, asks it for its tube factory
// and records a short session through the TCP tube, with the server program
// on a free loopback port; shows the recording as ls and dump do; then runs
// the same session again through the replaying manager with the server
// stopped, and shows that every answer came from the recording and what a
// changed query gets.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "Console.h"
#include "OutputFile.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "TextEscape.h"
#include "VelComSidlServerProcess.h"
#include "VelDictionary.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelOmyStorageHandler.h"

namespace {

// Records the demo session into a file and shows what was recorded.
class DemoCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("demo", "Record a short session through the TCP tube into FILE, "
                                               "show it, then replay it with no server");
    sub->add_option("FILE", _path, "the recording to make (\"-\" for standard output)")->required();
    AddForceFlag(sub, _force);
    return sub;
  }
  int Run() override;

 private:
  std::string _path;
  bool _force = false;
};

// Text parameters of a tube.
class Parameters {
 public:
  void Set(const char* key, std::string value) {
    _values.emplace_back(key, std::move(value));
    for (auto& kv : _values) _dico.Insert(kv.first.c_str(), const_cast<char*>(kv.second.c_str()));
  }
  VelHashDico* Get() { return &_dico; }

 private:
  std::vector<std::pair<std::string, std::string>> _values;
  VelHashDico _dico;
};

struct DemoItem {
  char kind;  // 'i' int, 'd' double, 's' string, 'b' binary
  std::string text;
  double number;
};

struct DemoExchange {
  const char* processorClass;
  int index;
  bool crunch;
  std::vector<DemoItem> body;
};

HRESULT WriteQuery(VelIComSidlOutputStream* q, const DemoExchange& e) {
  HRESULT hr = q->BeginStream();
  // The Norv session header: kind 1, two counted strings.
  if (SUCCEEDED(hr)) hr = q->WriteInt(1);
  if (SUCCEEDED(hr)) hr = q->WriteInt(2);
  if (SUCCEEDED(hr)) hr = q->WriteString("user=alice");
  if (SUCCEEDED(hr)) hr = q->WriteString("session=4711");
  for (const DemoItem& item : e.body) {
    if (FAILED(hr)) break;
    switch (item.kind) {
      case 'i': hr = q->WriteInt(int(item.number)); break;
      case 'd': hr = q->WriteDouble(item.number); break;
      case 's': hr = q->WriteString(item.text); break;
      default: hr = q->WriteBinary(item.text.data(), int(item.text.size())); break;
    }
  }
  HRESULT end = q->EndStream();
  return FAILED(hr) ? hr : end;
}

// Reads the whole answer (the server echoes the query) the way a client
// that knows its shape does.
HRESULT ReadAnswer(VelIComSidlInputStream* a, const DemoExchange& e) {
  HRESULT hr = a->BeginStream();
  int i = 0;
  VelUnicodeString s;
  for (int n = 0; n < 2 && SUCCEEDED(hr); ++n) hr = a->ReadInt(i);
  for (int n = 0; n < 2 && SUCCEEDED(hr); ++n) hr = a->ReadString(s);
  for (const DemoItem& item : e.body) {
    if (FAILED(hr)) break;
    double d = 0;
    switch (item.kind) {
      case 'i': hr = a->ReadInt(i); break;
      case 'd': hr = a->ReadDouble(d); break;
      case 's': hr = a->ReadString(s); break;
      default: {
        std::vector<char> buffer(item.text.size() + 1);
        unsigned int count = 0;
        hr = a->ReadBinary(buffer.data(), unsigned(buffer.size()), &count);
        break;
      }
    }
  }
  HRESULT end = a->EndStream();
  return FAILED(hr) ? hr : end;
}

// One exchange through a tube of `factory`: the query written, the answer
// read; the tube is released (and so the exchange written back) at the end.
HRESULT RunExchange(VelIOmyTubeFactory* factory, Parameters& parameters, const DemoExchange& e) {
  parameters.Set("SidlProcessorClass", e.processorClass);
  VelIComSidlStreamTube* tube = nullptr;
  HRESULT hr = factory->CreateTube(parameters.Get(), &tube);
  if (FAILED(hr)) return hr;
  VelIComSidlOutputStream* q = nullptr;
  hr = tube->GetQueryStream(&q);
  if (SUCCEEDED(hr)) {
    hr = WriteQuery(q, e);
    q->Release();
  }
  if (SUCCEEDED(hr)) {
    VelIComSidlInputStream* a = nullptr;
    hr = tube->GetAnswerStream(&a);
    if (SUCCEEDED(hr)) {
      hr = ReadAnswer(a, e);
      a->Release();
    }
  }
  tube->Release();
  return hr;
}

// A session record manager created by name, on the record data at `path`,
// and its tube factory; both released together.
class Session {
 public:
  Session(const char* className, const std::string& path) {
    void* out = nullptr;
    if (FAILED(VelInstantiateComponent(className, VelIOmySessionRecordManager::ClassId(), &out)))
      return;
    _manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
    if (FAILED(_manager->SetPathToRecordData(path.c_str()))) return;
    void* factory = nullptr;
    if (SUCCEEDED(_manager->QueryInterface(VelIOmyTubeFactory::ClassId(), &factory)))
      _factory = static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(factory));
  }
  ~Session() {
    if (_factory) {
      _factory->SetErrorReporter(nullptr);
      _factory->Release();
    }
    if (_manager) _manager->Release();
  }
  VelIOmySessionRecordManager* Manager() const { return _manager; }
  VelIOmyTubeFactory* Factory() const { return _factory; }

 private:
  VelIOmySessionRecordManager* _manager = nullptr;
  VelIOmyTubeFactory* _factory = nullptr;
};

// What the factories tell of exchanges they could not record or replay.
class Heard : public VelIPLMMaintenanceTubeErrorReporter {
 public:
  void ReportTubeError(const VelUnicodeString&, HRESULT, const VelUnicodeString& text) override {
    last = text.GetUTF8();
    ++count;
  }
  std::string last;
  int count = 0;
};

// The session again, through the replaying manager, with no server: the
// parameters still name the stopped server's port, so an answer that did
// not come from the recording could not come at all.
int Replay(const std::string& path, const std::vector<DemoExchange>& session, int port) {
  std::printf("\n$ replaying the same session through the replaying manager, the server stopped\n");
  Heard heard;  // outlives the factory that holds it
  Session replaying("VelOmySessionReplayingManager", path);
  if (!replaying.Factory()) return Console::Fail("cannot replay " + path);
  replaying.Factory()->SetErrorReporter(&heard);
  Parameters parameters;
  parameters.Set("SidlTubeKind", "tcp");
  parameters.Set("SidlHost", "127.0.0.1");
  parameters.Set("SidlPort", std::to_string(port));
  parameters.Set("SidlTimeout", "500");
  size_t replayed = 0;
  for (const DemoExchange& e : session) {
    const HRESULT hr = RunExchange(replaying.Factory(), parameters, e);
    if (FAILED(hr))
      return Console::Fail("exchange " + std::to_string(e.index) + " did not replay: " +
                           (heard.count ? EscapeText(heard.last) : ResultName(hr)));
    ++replayed;
  }
  std::printf("replayed %zu of %zu exchanges: every answer came from the recording\n", replayed,
              session.size());

  // The first query again, with another part number in its text.
  replaying.Factory()->ResetIDs();
  DemoExchange changed = session.front();
  changed.body = {{'b', "SELECT name, rev FROM part WHERE id = 43", 0}};
  const HRESULT hr = RunExchange(replaying.Factory(), parameters, changed);
  if (SUCCEEDED(hr)) return Console::Fail("a changed query was answered from the recording");
  std::printf("\na changed query (id = 43 in place of 42) gets %s:\n  %s\n", ResultName(hr).c_str(),
              EscapeText(heard.last).c_str());
  return 0;
}

// Records into `out` and shows the recording (what the demo prints goes to
// standard error when the recording goes to standard output).
int Demo(OutputFile& out) {
  // The session is recorded into the file being made; the recording takes
  // its name when it is whole, and is shown and replayed from there.
  const std::string path = out.WorkPath();
  ReportTrap trap;
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside())))
    return Console::Fail("cannot start the server program " + VelComSidlServerProcess::ProgramBeside());

  const std::vector<DemoExchange> session = {
      {"QueryProcessor", 1, false, {{'b', "SELECT name, rev FROM part WHERE id = 42", 0}}},
      {"QueryProcessor", 2, true, {{'b', "SELECT id FROM part", 0}, {'b', " WHERE name LIKE 'bolt%'", 0}}},
      {"ExpandProcessor", 3, false, {{'b', "EXPAND assembly A-100", 0}, {'i', "", 3}, {'d', "", 0.25}}},
      {"QueryProcessor", 4, true, {{'b', "SELECT * FROM doc WHERE part = 'A-100'", 0}}},
      {"LogoutProcessor", 5, false, {{'b', "LOGOUT", 0}}},
  };
  {
    // The record data path names a file that exists: the demo makes the
    // storage file first (a storage that cannot be made leaves no file).
    size_t mark = trap.Mark();
    VelOmyStorageHandler* made = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    const bool isStorage = made->GetStorage() != nullptr;
    made->Release();
    if (!isStorage) {
      const std::string reason = trap.ReportedSince(mark)
                                     ? RecordingFile::StorageReason(trap.ReasonSince(mark), path)
                                     : "it cannot be made";
      return Console::Fail("cannot open " + out.Name() + " for recording: " + reason);
    }
    // Queries of QueryProcessor are recorded condensed, but for the first,
    // which the demo records in full by forcing the recording.
    setenv("BRANNOCK_CRUNCH_PROCESSORS", "QueryProcessor", 1);
    mark = trap.Mark();
    Heard heard;  // outlives the factory that holds it
    Session recording("VelOmySessionRecordingManager", path);
    VelOmyStorageHandler* messages =
        recording.Manager() ? recording.Manager()->OpenMessageStorage() : nullptr;
    if (messages) messages->Release();
    if (!recording.Factory() || !messages) {
      const std::string reason = trap.ReportedSince(mark)
                                     ? RecordingFile::StorageReason(trap.ReasonSince(mark), path)
                                     : "no \"Messages\" storage";
      return Console::Fail("cannot open " + out.Name() + " for recording: " + reason);
    }
    recording.Factory()->SetErrorReporter(&heard);
    Parameters parameters;
    parameters.Set("SidlTubeKind", "tcp");
    parameters.Set("SidlHost", "127.0.0.1");
    parameters.Set("SidlPort", std::to_string(server.Port()));
    size_t stored = 0;
    for (const DemoExchange& e : session) {
      if (!e.crunch) recording.Factory()->StartForceRecording("brannock demo: this query in full");
      mark = trap.Mark();
      const int told = heard.count;
      HRESULT hr = RunExchange(recording.Factory(), parameters, e);
      recording.Factory()->StopForceRecording();
      if (FAILED(hr)) {
        std::string line = "exchange " + std::to_string(e.index) + " failed with " + ResultName(hr);
        if (trap.ReportedSince(mark))
          line += " (" + RecordingFile::StorageReason(trap.ReasonSince(mark), path) + ")";
        return Console::Fail(line + "; " + std::to_string(stored) + " exchanges stored before it");
      }
      // The storage reports a write-back that fails while the exchange's
      // streams are released, and the factory one it could not record: that
      // exchange is not (wholly) stored.
      if (trap.ReportedSince(mark) || heard.count != told) {
        const std::string reason = heard.count != told
                                       ? heard.last
                                       : RecordingFile::StorageReason(trap.ReasonSince(mark), path);
        return Console::Fail("exchange " + std::to_string(e.index) + " was not stored: " + reason +
                             "; " + std::to_string(stored) + " exchanges stored before it");
      }
      ++stored;
    }
  }
  const int port = server.Port();
  server.Stop();
  // A file is named OUT now; standard output gets the recording at the end.
  if (!out.ToStandardOutput() && !out.Finish()) return Console::Fail(out.Reason(), out.Status());
  const std::string shown = out.ToStandardOutput() ? path : out.Name();
  std::printf("recorded %zu exchanges into %s through the TCP tube (server on 127.0.0.1:%d)\n\n",
              session.size(), EscapeText(out.Name()).c_str(), port);
  std::printf("$ brannock ls %s\n", EscapeText(shown).c_str());
  int status = ListRecording(shown, false);
  if (status) return status;
  for (const char* name : {"0001_QueryProcessor_Output", "0002_QueryProcessor_Output",
                           "0003_ExpandProcessor_Input"}) {
    std::printf("\n$ brannock dump %s %s\n", EscapeText(shown).c_str(), name);
    DumpOptions options;
    options.path = shown;
    options.name = name;
    status = DumpStream(options);
    if (status) return status;
  }
  status = Replay(shown, session, port);
  if (status == 0 && out.ToStandardOutput() && !out.Finish()) return Console::Fail(out.Reason(), out.Status());
  return status;
}

}  // namespace

int DemoCommand::Run() {
  OutputFile out(OutputFile::Kind::Recording);
  if (!out.Open(_path, _force)) return Console::Fail(out.Reason(), out.Status());
  return Demo(out);
}

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }
