// A client of the Brannock library, as a client developer writes one: it
// records a few exchanges with its server into a recording file, then reads
// the recording back.
//
//   brannock-example-client SERVER_PROGRAM RECORDING
//
// SERVER_PROGRAM is the TCP tube's test server (brannock-server, installed
// with the tools); it stands in for the client's own server, and is started
// on a free loopback port for the length of the run.
#include <cstdio>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageIterator.h"
#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "TessalineStreamFactory.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelHashDico.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"

namespace {

// The connection parameters: the dictionary holds pointers to the texts.
struct Connection {
  std::string kind = "tcp", host = "127.0.0.1", port, processor = "PartQuery";
  VelHashDico parameters;
  explicit Connection(int serverPort) : port(std::to_string(serverPort)) {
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

// Records one exchange: the live tube, the two message streams of the
// exchange, and the tube recorder in front of the live tube.
HRESULT RecordExchange(PLMMaintenanceMessageStorage& messages, Connection& connection,
                       int number, const std::string& text) {
  // ---- The place of the session record manager -------------------------
  // A client creates the manager by name and asks it for its tube factory:
  //   VelInstantiateComponent("VelOmySessionDefaultManager",
  //                           VelIOmySessionRecordManager::ClassId(), ...)
  // then takes its tubes from that factory. Until then, the tube and its
  // recorder are made here by hand from the same pieces.
  VelIComSidlStreamTube* live = nullptr;
  HRESULT hr = VelComSidlCreateStreamTube(&connection.parameters, &live);
  if (FAILED(hr)) return hr;
  const VelUnicodeString processor(connection.processor);
  VelOmyStreamHandler* answerRecord = messages.GetMessageStream(
      PLMMaintenanceMessageStreamId(processor, number, PLMMaintenanceInputMessage));
  VelOmyStreamHandler* queryRecord = messages.GetMessageStream(
      PLMMaintenanceMessageStreamId(processor, number, PLMMaintenanceOutputMessage));
  VelOmyTubeRecorder* recorder =
      new VelOmyTubeRecorder(live, &connection.parameters, answerRecord, queryRecord, 0);
  // The recorder holds its own references.
  if (answerRecord) answerRecord->Release();
  if (queryRecord) queryRecord->Release();
  live->Release();
  // ----------------------------------------------------------------------
  hr = Exchange(recorder, number, text);
  recorder->Release();  // the last reference: the records are written back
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER_PROGRAM RECORDING\n", argv[0]);
    return 2;
  }
  VelComSidlServerProcess server;
  if (FAILED(server.Start(argv[1]))) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }
  Connection connection(server.Port());
  const std::vector<std::string> texts = {"SELECT name FROM part", "EXPAND A-100", "LOGOUT"};

  // The recording file, its "Messages" storage, and the library's handle on it.
  VelOmyStorageHandler* root = new VelOmyStorageHandler(argv[2], VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* folder =
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  int status = folder ? 0 : 1;
  if (folder) {
    PLMMaintenanceMessageStorage messages(folder);
    for (size_t i = 0; i < texts.size() && status == 0; ++i)
      if (FAILED(RecordExchange(messages, connection, int(i) + 1, texts[i]))) status = 1;
    if (status == 0) {
      std::printf("recorded in %s:\n", argv[2]);
      status = ReadBack(messages);
    }
    folder->Release();
  }
  root->Release();
  if (status) std::fprintf(stderr, "the example failed\n");
  return status;
}
