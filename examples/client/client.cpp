// A client of the Brannock library, as a client developer writes one: it
// creates the recording session record manager by name, records a few
// exchanges with its server through the manager's tube factory, then reads
// the recording back.
//
//   brannock-example-client SERVER_PROGRAM RECORDING
//   brannock-example-client --connect HOST:PORT RECORDING
//
// SERVER_PROGRAM is the TCP tube's test server (brannock-server, installed
// with the tools); it stands in for the client's own server, and is started
// on a free loopback port for the length of the run. With --connect the
// client talks to a server that runs already: any server of the TCP tube,
// or `brannock serve FILE` answering from a recording.
#include <cstdio>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "TessalineStreamFactory.h"
#include "VelDictionary.h"
#include "VelComSidlServerProcess.h"
#include "VelComSidlTcpConnection.h"
#include "VelHashDico.h"
#include "VelOmyStorageHandler.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"

namespace {

// The connection parameters: the dictionary holds pointers to the texts.
struct Connection {
  std::string kind = "tcp", host, port, processor = "PartQuery";
  VelHashDico parameters;
  Connection(std::string serverHost, int serverPort)
      : host(std::move(serverHost)), port(std::to_string(serverPort)) {
    parameters.Insert("SidlTubeKind", const_cast<char*>(kind.c_str()));
    parameters.Insert("SidlHost", const_cast<char*>(host.c_str()));
    parameters.Insert("SidlPort", const_cast<char*>(port.c_str()));
    parameters.Insert("SidlProcessorClass", const_cast<char*>(processor.c_str()));
  }
};

// One query (a request number, a text, a block of bytes) and its answer,
// through `tube`.
HRESULT Exchange(VelIComSidlStreamTube* tube, int number, const std::string& text) {
  VelIComSidlOutputStream* query = nullptr;
  HRESULT hr = tube->GetQueryStream(&query);
  if (FAILED(hr)) return hr;
  const char block[4] = {'\x01', '\x02', '\x03', char(number)};
  hr = query->BeginStream();
  if (SUCCEEDED(hr)) hr = query->WriteInt(number);
  if (SUCCEEDED(hr)) hr = query->WriteString(VelUnicodeString(text));
  if (SUCCEEDED(hr)) hr = query->WriteBinary(block, sizeof block);
  HRESULT end = query->EndStream();
  query->Release();
  if (FAILED(hr) || FAILED(end)) return FAILED(hr) ? hr : end;

  VelIComSidlInputStream* answer = nullptr;
  hr = tube->GetAnswerStream(&answer);
  if (FAILED(hr)) return hr;
  int echoed = 0;
  VelUnicodeString reply;
  char bytes[16];
  unsigned int count = 0;
  hr = answer->BeginStream();
  if (SUCCEEDED(hr)) hr = answer->ReadInt(echoed);
  if (SUCCEEDED(hr)) hr = answer->ReadString(reply);
  if (SUCCEEDED(hr)) hr = answer->ReadBinary(bytes, sizeof bytes, &count);
  end = answer->EndStream();
  answer->Release();
  if (FAILED(hr)) return hr;
  std::printf("exchange %d: answer %d \"%s\" and %u bytes\n", number, echoed,
              reply.ConvertToChar(), count);
  return end;
}

// The session record manager that records, created by name as every
// component of the framework is, on the record data at `path`, and the
// tube factory it carries. Its tubes record each exchange into the
// recording's "Messages", numbered from 1.
class RecordingSession {
 public:
  explicit RecordingSession(const char* path) {
    void* out = nullptr;
    if (FAILED(VelInstantiateComponent("VelOmySessionRecordingManager",
                                       VelIOmySessionRecordManager::ClassId(), &out)))
      return;
    _manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
    if (FAILED(_manager->SetPathToRecordData(path))) return;
    void* factory = nullptr;
    if (SUCCEEDED(_manager->QueryInterface(VelIOmyTubeFactory::ClassId(), &factory)))
      _factory = static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(factory));
  }
  ~RecordingSession() {
    if (_factory) _factory->Release();
    if (_manager) _manager->Release();
  }
  VelIOmyTubeFactory* Factory() const { return _factory; }

 private:
  VelIOmySessionRecordManager* _manager = nullptr;
  VelIOmyTubeFactory* _factory = nullptr;
};

// Records one exchange: a tube of the recording factory, the query
// written, the answer read; releasing the tube ends the exchange.
HRESULT RecordExchange(VelIOmyTubeFactory* factory, Connection& connection, int number,
                       const std::string& text) {
  VelIComSidlStreamTube* tube = nullptr;
  HRESULT hr = factory->CreateTube(&connection.parameters, &tube);
  if (FAILED(hr)) return hr;
  hr = Exchange(tube, number, text);
  tube->Release();
  return hr;
}

// Lists the recorded message streams and replays the first item of each.
int ReadBack(PLMMaintenanceMessageStorage& messages) {
  PLMMaintenanceMessageIterator iterator(messages);
  PLMMaintenanceMessageStreamId id;
  int streams = 0;
  HRESULT hr;
  while ((hr = iterator.GetNextMessageStreamId(id)) == S_OK) {
    VelOmyStreamHandler* stream = messages.GetMessageStream(id);
    if (!stream) return 1;
    VelIComSidlInputStream_var record = TessalineStreamFactory::CreateInputStreamFromVelStream(stream);
    stream->Release();
    int number = -1;
    VelUnicodeString text;
    if (!record || FAILED(record->BeginStream()) || FAILED(record->ReadInt(number)) ||
        FAILED(record->ReadString(text)))
      return 1;
    record->EndStream();
    std::printf("  %-22s %d \"%s\"\n", id.ConvertToString().ConvertToChar(), number,
                text.ConvertToChar());
    ++streams;
  }
  return FAILED(hr) || streams == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool connect = argc == 4 && std::string(argv[1]) == "--connect";
  if (argc != 3 && !connect) {
    std::fprintf(stderr, "usage: %s SERVER_PROGRAM RECORDING\n"
                         "       %s --connect HOST:PORT RECORDING\n", argv[0], argv[0]);
    return 2;
  }
  const char* recording = argv[argc - 1];
  // The server: one that runs already, or the test server started here.
  VelComSidlServerProcess server;
  std::string host = "127.0.0.1";
  int port = 0;
  if (connect) {
    if (!VelComSidlTcpConnection::ParseAddress(argv[2], &host, &port)) {
      std::fprintf(stderr, "%s: not HOST:PORT (a numeric address or localhost)\n", argv[2]);
      return 2;
    }
  } else if (FAILED(server.Start(argv[1]))) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  } else {
    port = server.Port();
  }
  Connection connection(host, port);
  const std::vector<std::string> texts = {"SELECT name FROM part", "EXPAND A-100", "LOGOUT"};

  // A new recording starts as an empty file that the client makes; the
  // manager makes the storage in it.
  if (FILE* file = std::fopen(recording, "wb")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr, "cannot make %s\n", recording);
    return 1;
  }
  int status = 0;
  {
    RecordingSession session(recording);
    if (!session.Factory()) {
      std::fprintf(stderr, "cannot record into %s\n", recording);
      return 1;
    }
    for (size_t i = 0; i < texts.size() && status == 0; ++i)
      if (FAILED(RecordExchange(session.Factory(), connection, int(i) + 1, texts[i]))) status = 1;
  }  // the manager closes the recording

  // The recording read back: its "Messages" storage and the library's handle on it.
  VelOmyStorageHandler* root = new VelOmyStorageHandler(recording, VEL_STG_READ, 1);
  VelOmyStorageHandler* folder =
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr;
  if (!folder) status = 1;
  if (folder && status == 0) {
    PLMMaintenanceMessageStorage messages(folder);
    std::printf("recorded in %s:\n", recording);
    status = ReadBack(messages);
  }
  if (folder) folder->Release();
  root->Release();
  if (status) std::fprintf(stderr, "the example failed\n");
  return status;
}
