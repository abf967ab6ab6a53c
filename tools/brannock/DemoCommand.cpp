// brannock demo: records a short session through the TCP tube into a
// storage file, with the server program on a free loopback port, then
// shows it as ls and dump do.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "Console.h"
#include "PLMMaintenanceMessageStorage.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"

namespace {

// Records the demo session into a file and shows what was recorded.
class DemoCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("demo", "Record a short session through the TCP tube into FILE, "
                                               "then show it");
    sub->add_option("FILE", _path, "the recording to make")->required();
    return sub;
  }
  int Run() override;

 private:
  std::string _path;
};

// A root storage handler opened for recording and its "Messages" storage,
// released together.
class Recording {
 public:
  explicit Recording(const std::string& path) {
    _root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    if (_root->GetStorage()) _messages = _root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  }
  ~Recording() {
    if (_messages) _messages->Release();
    _root->Release();
  }
  VelOmyStorageHandler* Messages() const { return _messages; }

 private:
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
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

// One recorded exchange: the live tube, the two message streams, the
// recorder in front; everything is released (and so written back) at the end.
HRESULT RecordExchange(PLMMaintenanceMessageStorage& storage, Parameters& parameters,
                       const DemoExchange& e) {
  parameters.Set("SidlProcessorClass", e.processorClass);
  VelIComSidlStreamTube* live = nullptr;
  HRESULT hr = VelComSidlCreateStreamTube(parameters.Get(), &live);
  if (FAILED(hr)) return hr;
  VelOmyStreamHandler* answerRecord = storage.GetMessageStream(
      PLMMaintenanceMessageStreamId(e.processorClass, e.index, PLMMaintenanceInputMessage));
  VelOmyStreamHandler* queryRecord = storage.GetMessageStream(
      PLMMaintenanceMessageStreamId(e.processorClass, e.index, PLMMaintenanceOutputMessage));
  VelOmyTubeRecorder* recorder =
      new VelOmyTubeRecorder(live, parameters.Get(), answerRecord, queryRecord, e.crunch ? 1 : 0);
  if (answerRecord) answerRecord->Release();
  if (queryRecord) queryRecord->Release();
  live->Release();

  VelIComSidlOutputStream* q = nullptr;
  hr = recorder->GetQueryStream(&q);
  if (SUCCEEDED(hr)) {
    hr = WriteQuery(q, e);
    q->Release();
  }
  if (SUCCEEDED(hr)) {
    VelIComSidlInputStream* a = nullptr;
    hr = recorder->GetAnswerStream(&a);
    if (SUCCEEDED(hr)) {
      hr = ReadAnswer(a, e);
      a->Release();
    }
  }
  recorder->Release();
  return hr;
}

int Demo(const std::string& path) {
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
    size_t mark = trap.Mark();
    Recording recording(path);
    if (!recording.Messages()) {
      const std::string reason = trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), path) : "no \"Messages\" storage";
      return Console::Fail("cannot open " + path + " for recording: " + reason);
    }
    PLMMaintenanceMessageStorage storage(recording.Messages());
    Parameters parameters;
    parameters.Set("SidlTubeKind", "tcp");
    parameters.Set("SidlHost", "127.0.0.1");
    parameters.Set("SidlPort", std::to_string(server.Port()));
    size_t stored = 0;
    for (const DemoExchange& e : session) {
      mark = trap.Mark();
      HRESULT hr = RecordExchange(storage, parameters, e);
      if (FAILED(hr)) {
        std::string line = "exchange " + std::to_string(e.index) + " failed with " + ResultName(hr);
        if (trap.ReportedSince(mark)) line += " (" + RecordingFile::StorageReason(trap.ReasonSince(mark), path) + ")";
        return Console::Fail(line + "; " + std::to_string(stored) + " exchanges stored before it");
      }
      // The storage reports a write-back that fails while the exchange's
      // streams are released: that exchange is not (wholly) stored.
      if (trap.ReportedSince(mark))
        return Console::Fail("exchange " + std::to_string(e.index) + " was not stored: " + RecordingFile::StorageReason(trap.ReasonSince(mark), path) +
                             "; " + std::to_string(stored) + " exchanges stored before it");
      ++stored;
    }
  }
  const int port = server.Port();
  server.Stop();
  std::printf("recorded %zu exchanges into %s through the TCP tube (server on 127.0.0.1:%d)\n\n",
              session.size(), path.c_str(), port);
  std::printf("$ brannock ls %s\n", path.c_str());
  int status = ListRecording(path, false);
  if (status) return status;
  for (const char* name : {"0001_QueryProcessor_Output", "0002_QueryProcessor_Output",
                           "0003_ExpandProcessor_Input"}) {
    std::printf("\n$ brannock dump %s %s\n", path.c_str(), name);
    DumpOptions options;
    options.path = path;
    options.name = name;
    status = DumpStream(options);
    if (status) return status;
  }
  return 0;
}

}  // namespace

int DemoCommand::Run() { return Demo(_path); }

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }
