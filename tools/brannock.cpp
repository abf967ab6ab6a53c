// brannock: the command line over maintenance recordings.
//
//   brannock demo FILE        starts the server program on a free loopback
//                             port, records a short session through the TCP
//                             tube into the storage file FILE, then shows it
//   brannock ls FILE          lists the message streams of the recording in
//                             FILE: name, processor class, index, type, size
//                             in bytes and number of items
//   brannock dump FILE NAME   prints the items of the message stream NAME,
//                             one a line, with their kinds and values
//
// Errors (a missing or damaged file, an unknown stream name) give one line on
// standard error and exit status 1; a usage error gives status 2.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"
#include "VelReport.h"

namespace {

// Keeps the reports of the library and the platform, to show the reason of
// a failure in one line instead of one line per report.
class ReportKeeper : public VelReportSink {
 public:
  ReportKeeper() { _previous = VelSetReportSink(this); }
  ~ReportKeeper() override { VelSetReportSink(_previous); }
  void OnAssertion(const char*, int, const char* message) override {
    ++count;
    if (message && *message) last = message;
  }
  void OnFatal(const char* text, const char*, int) override {
    std::fprintf(stderr, "brannock: fatal: %s\n", text ? text : "");
  }
  int count = 0;
  std::string last;

 private:
  VelReportSink* _previous = nullptr;
};

ReportKeeper* gReports = nullptr;

int Fail(const std::string& message) {
  std::string line = "brannock: " + message;
  if (gReports && !gReports->last.empty()) line += " (" + gReports->last + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

// A root storage handler and its "Messages" storage, released together.
class Recording {
 public:
  Recording(const std::string& path, bool write) {
    _root = new VelOmyStorageHandler(path, write ? VEL_STG_RECORD_DATA : VEL_STG_READ, 1);
    if (_root->GetStorage())
      _messages = _root->OpenStorage("Messages", write ? VEL_STG_READWRITE : VEL_STG_READ, 1);
  }
  ~Recording() {
    if (_messages) _messages->Release();
    _root->Release();
  }
  bool Opened() const { return _root->GetStorage() != nullptr; }
  VelOmyStorageHandler* Messages() const { return _messages; }

 private:
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
};

// An output stream that prints or counts the items of a replayed record.
class ItemPrinter : public VelIComSidlOutputStream {
 public:
  explicit ItemPrinter(bool print) : _print(print) {}
  HRESULT BeginStream() override { return S_OK; }
  HRESULT WriteDouble(double v) override {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return Item("double", text);
  }
  HRESULT WriteInt(int v) override { return Item("int", std::to_string(v)); }
  HRESULT WriteString(const VelUnicodeString& v) override {
    return Item("string", "\"" + Preview(v.GetUTF8(), 60, false) + "\"");
  }
  HRESULT WriteBinary(const char* data, int length) override {
    std::string bytes(data ? data : "", length > 0 ? size_t(length) : 0);
    std::string hex;
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
      char h[4];
      std::snprintf(h, sizeof h, "%02x ", static_cast<unsigned char>(bytes[i]));
      hex += h;
    }
    if (bytes.size() > 16) hex += "... ";
    return Item("binary", std::to_string(bytes.size()) + " bytes  " + hex + "\"" +
                              Preview(bytes, 40, true) + "\"");
  }
  HRESULT EndStream() override { return S_OK; }
  int items = 0;

 private:
  // Printable characters as they are, others as '.', cut at `limit`.
  static std::string Preview(const std::string& bytes, size_t limit, bool binary) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      bool printable = binary ? (c >= 0x20 && c < 0x7f) : (c >= 0x20 && c != 0x7f);
      out += printable ? char(c) : '.';
    }
    if (bytes.size() > limit) out += "...";
    return out;
  }
  HRESULT Item(const char* kind, const std::string& value) {
    ++items;
    if (_print) std::printf("  %4d  %-6s  %s\n", items, kind, value.c_str());
    return S_OK;
  }
  bool _print;
};

// Replays the record in `stream` into a printer; false when it is damaged.
bool ReplayRecord(VelOmyStreamHandler* stream, ItemPrinter& printer) {
  const int before = gReports ? gReports->count : 0;
  VelOmyEndianSafeStreamWithTypes record(stream);
  HRESULT hr = record.Extract(&printer);
  return SUCCEEDED(hr) && (!gReports || gReports->count == before);
}

int List(const std::string& path) {
  Recording recording(path, false);
  if (!recording.Opened()) return Fail("cannot open " + path);
  if (!recording.Messages()) return Fail(path + " holds no recording (no \"Messages\" storage)");
  PLMMaintenanceMessageStorage storage(recording.Messages());
  PLMMaintenanceMessageIterator iterator(storage);

  struct Row {
    std::string name, processor, index, type, size, items;
  };
  std::vector<Row> rows = {{"NAME", "PROCESSOR", "INDEX", "TYPE", "BYTES", "ITEMS"}};
  PLMMaintenanceMessageStreamId id;
  HRESULT next = S_OK;
  for (int n = 0; n < 10000000 && (next = iterator.GetNextMessageStreamId(id)) == S_OK; ++n) {
    Row row;
    row.name = id.ConvertToString().GetUTF8();
    row.processor = id.GetMessageProcessorClass().GetUTF8();
    row.index = id.GetMessageIndex() < 0 ? "-" : std::to_string(id.GetMessageIndex());
    row.type = ConvertMessageTypeToString(id.GetMessageType()).GetUTF8();
    VelOmyStreamHandler* stream = storage.GetMessageStream(id);
    if (!stream) return Fail("cannot open the stream " + row.name + " of " + path);
    row.size = std::to_string(stream->GetStream()->Size());
    ItemPrinter counter(false);
    row.items = ReplayRecord(stream, counter) ? std::to_string(counter.items)
                                              : std::to_string(counter.items) + "+damaged";
    stream->Release();
    rows.push_back(row);
  }
  // A step that fails is not the end: a part of the list is not the list.
  if (FAILED(next)) return Fail("cannot list the message streams of " + path);
  size_t w[6] = {0, 0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    const std::string* f[6] = {&r.name, &r.processor, &r.index, &r.type, &r.size, &r.items};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], f[i]->size());
  }
  for (const Row& r : rows)
    std::printf("%-*s  %-*s  %*s  %-*s  %*s  %*s\n", int(w[0]), r.name.c_str(), int(w[1]),
                r.processor.c_str(), int(w[2]), r.index.c_str(), int(w[3]), r.type.c_str(),
                int(w[4]), r.size.c_str(), int(w[5]), r.items.c_str());
  std::printf("%zu message streams\n", rows.size() - 1);
  return 0;
}

int Dump(const std::string& path, const std::string& name) {
  PLMMaintenanceMessageStreamId id;
  if (FAILED(id.BuildFromString(name)))
    return Fail("\"" + name + "\" is not a message stream name");
  // "7_P_Input" names the stream "0007_P_Input".
  const std::string stored = id.ConvertToString().GetUTF8();
  id.BuildFromString(stored);
  Recording recording(path, false);
  if (!recording.Opened()) return Fail("cannot open " + path);
  if (!recording.Messages()) return Fail(path + " holds no recording (no \"Messages\" storage)");
  PLMMaintenanceMessageStorage storage(recording.Messages());
  if (!storage.HasMessageStream(id)) return Fail("no message stream " + stored + " in " + path);
  VelOmyStreamHandler* stream = recording.Messages()->OpenStream(stored, VEL_STG_READ);
  if (!stream) return Fail("cannot open the stream " + stored + " of " + path);
  const std::string index =
      id.GetMessageIndex() < 0 ? "no index" : "index " + std::to_string(id.GetMessageIndex());
  std::printf("%s (%s, %s, %s), %llu bytes\n", stored.c_str(),
              id.GetMessageProcessorClass().ConvertToChar(), index.c_str(),
              ConvertMessageTypeToString(id.GetMessageType()).ConvertToChar(),
              static_cast<unsigned long long>(stream->GetStream()->Size()));
  ItemPrinter printer(true);
  const bool sound = ReplayRecord(stream, printer);
  stream->Release();
  std::printf("%d item%s\n", printer.items, printer.items == 1 ? "" : "s");
  if (!sound) return Fail("the record of " + stored + " is damaged");
  return 0;
}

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
  // The two records go to the file together; a failure (a full disk, a
  // file-size limit) means this exchange is not stored.
  const HRESULT stored = recorder->CommitRecords();
  recorder->Release();
  return FAILED(hr) ? hr : stored;
}

int Demo(const std::string& path) {
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside())))
    return Fail("cannot start the server program " + VelComSidlServerProcess::ProgramBeside());

  const std::vector<DemoExchange> session = {
      {"QueryProcessor", 1, false, {{'b', "SELECT name, rev FROM part WHERE id = 42", 0}}},
      {"QueryProcessor", 2, true, {{'b', "SELECT id FROM part", 0}, {'b', " WHERE name LIKE 'bolt%'", 0}}},
      {"ExpandProcessor", 3, false, {{'b', "EXPAND assembly A-100", 0}, {'i', "", 3}, {'d', "", 0.25}}},
      {"QueryProcessor", 4, true, {{'b', "SELECT * FROM doc WHERE part = 'A-100'", 0}}},
      {"LogoutProcessor", 5, false, {{'b', "LOGOUT", 0}}},
  };
  {
    Recording recording(path, true);
    if (!recording.Opened() || !recording.Messages()) return Fail("cannot open " + path + " for recording");
    PLMMaintenanceMessageStorage storage(recording.Messages());
    Parameters parameters;
    parameters.Set("SidlTubeKind", "tcp");
    parameters.Set("SidlHost", "127.0.0.1");
    parameters.Set("SidlPort", std::to_string(server.Port()));
    // Every exchange is either stored whole or said to be not stored.
    std::string notStored;
    for (const DemoExchange& e : session) {
      if (gReports) gReports->last.clear();
      HRESULT hr = RecordExchange(storage, parameters, e);
      if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", unsigned(hr));
        Fail("exchange " + std::to_string(e.index) + " is not stored: it failed with " + code);
        notStored += (notStored.empty() ? "" : ", ") + std::to_string(e.index);
      }
    }
    if (!notStored.empty()) {
      if (gReports) gReports->last.clear();
      return Fail("the recording " + path + " is incomplete: exchanges " + notStored + " of " +
                  std::to_string(session.size()) + " are not stored");
    }
  }
  const int port = server.Port();
  server.Stop();
  std::printf("recorded %zu exchanges into %s through the TCP tube (server on 127.0.0.1:%d)\n\n",
              session.size(), path.c_str(), port);
  std::printf("$ brannock ls %s\n", path.c_str());
  int status = List(path);
  if (status) return status;
  for (const char* name : {"0001_QueryProcessor_Output", "0002_QueryProcessor_Output",
                           "0003_ExpandProcessor_Input"}) {
    std::printf("\n$ brannock dump %s %s\n", path.c_str(), name);
    status = Dump(path, name);
    if (status) return status;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: brannock demo FILE\n"
               "       brannock ls FILE\n"
               "       brannock dump FILE NAME\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG) and is reported, instead
  // of the signal ending the program with nothing said.
  std::signal(SIGXFSZ, SIG_IGN);
  ReportKeeper reports;
  gReports = &reports;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  int status;
  if (command == "demo" && argc == 3) status = Demo(argv[2]);
  else if (command == "ls" && argc == 3) status = List(argv[2]);
  else if (command == "dump" && argc == 4) status = Dump(argv[2], argv[3]);
  else status = Usage();
  std::fflush(stdout);
  gReports = nullptr;
  return status;
}
