// Fuzzes the replay of a recording: any bytes as the recorded query and
// answer of an exchange (the first two bytes, little-endian, give the
// query's length)
// must be replayed, refused or reported, never read out of bounds, when a
// client's query is matched against them and the answer is read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VelDictionary.h"
#include "VelHashDico.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmyStorageHandler.h"
#include "VelReport.h"

namespace {

// Reports are expected here; they are not the finding.
class QuietSink : public VelReportSink {
 public:
  void OnAssertion(const char*, int, const char*) override {}
  void OnFatal(const char*, const char*, int) override {}
};

void RemoveRecording();

// One recording file per process, rewritten for every input and removed at exit.
const std::string& RecordingPath() {
  static const std::string path = "/tmp/replay_fuzz_" + std::to_string(getpid()) + ".vst";
  static const bool removedAtExit = (std::atexit(RemoveRecording), true);
  (void)removedAtExit;
  return path;
}

void RemoveRecording() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::remove((RecordingPath() + suffix).c_str());
}

bool Store(const std::string& path, const std::string& query, const std::string& answer) {
  std::remove(path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages =
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  bool ok = messages != nullptr;
  const std::pair<const char*, const std::string*> streams[] = {{"0001_P_Input", &answer},
                                                                {"0001_P_Output", &query}};
  for (const auto& [name, bytes] : streams) {
    if (!ok) break;
    VelOmyStreamHandler* stream = messages->OpenStream(name, VEL_STG_READWRITE);
    ok = stream &&
         SUCCEEDED(stream->GetStream()->Write(bytes->data(), uint32_t(bytes->size()), nullptr));
    if (stream) stream->Release();
  }
  if (messages) messages->Release();
  root->Release();
  return ok;
}

void ReplayOnce(const std::string& path) {
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent("VelOmySessionReplayingManager",
                                     VelIOmySessionRecordManager::ClassId(), &out)))
    return;
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  void* f = nullptr;
  if (SUCCEEDED(manager->SetPathToRecordData(path.c_str())) &&
      SUCCEEDED(manager->QueryInterface(VelIOmyTubeFactory::ClassId(), &f))) {
    auto* factory = static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(f));
    VelHashDico parameters;
    parameters.Insert("SidlTubeKind", const_cast<char*>("loopback"));
    parameters.Insert("SidlProcessorClass", const_cast<char*>("P"));
    VelIComSidlStreamTube* tube = nullptr;
    if (SUCCEEDED(factory->CreateTube(&parameters, &tube))) {
      VelIComSidlOutputStream* q = nullptr;
      if (SUCCEEDED(tube->GetQueryStream(&q))) {
        q->BeginStream();
        q->WriteInt(1);
        q->WriteInt(0);
        q->WriteBinary("select", 6);
        q->WriteInt(7);
        q->EndStream();
        q->Release();
      }
      VelIComSidlInputStream* a = nullptr;
      if (SUCCEEDED(tube->GetAnswerStream(&a))) {
        a->BeginStream();
        // Whatever the record holds, read as a client that tries each kind.
        for (int i = 0; i < 64; ++i) {
          int v = 0;
          double d = 0;
          VelUnicodeString s;
          char buffer[32];
          unsigned int count = 0;
          if (a->ReadInt(v) == S_OK || a->ReadDouble(d) == S_OK || a->ReadString(s) == S_OK)
            continue;
          if (FAILED(a->ReadBinary(buffer, sizeof buffer, &count))) break;
        }
        a->EndStream();
        a->Release();
      }
      tube->Release();
    }
    factory->Release();
  }
  manager->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t length = size_t(data[0]) | size_t(data[1]) << 8;
  if (length > size - 2) length = size - 2;
  const std::string query(reinterpret_cast<const char*>(data) + 2, length);
  const std::string answer(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
  static QuietSink sink;
  VelReportSink* previous = VelSetReportSink(&sink);
  if (Store(RecordingPath(), query, answer)) ReplayOnce(RecordingPath());
  VelSetReportSink(previous);
  return 0;
}
