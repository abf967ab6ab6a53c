// Recorded exchanges per second: 10,000 exchanges (a 20-item query, its
// 20-item answer) over the loopback tube and over the TCP tube to the server
// program, each without and with the recorder in front. Recorded exchanges
// go into a real storage file, each written back as its recorder is
// released. Beside them, the storage's own floor: writing the same two
// records' bytes straight into two new streams and releasing them. The
// summary prints exchanges per second, the recorder's cost per exchange and
// the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyTubeRecorder.h"

namespace {

constexpr int kExchanges = 10000;

std::map<std::string, double> gSeconds;  // wall time of each run
std::string gFolder;
int gPort = 0;

class Texts {
 public:
  void Set(const char* key, std::string value) {
    _values[key] = std::move(value);
    _dico.Insert(key, const_cast<char*>(_values[key].c_str()));
  }
  VelHashDico* Get() { return &_dico; }

 private:
  std::map<std::string, std::string> _values;
  VelHashDico _dico;
};

const std::string kBlock(64, 'q');

// 20 items: a session header (4 items), then 4 ints, 4 doubles, 4 strings
// and 4 binaries of 64 bytes.
HRESULT WriteQuery(VelIComSidlOutputStream* q, int n) {
  q->BeginStream();
  q->WriteInt(1);
  q->WriteInt(2);
  q->WriteString("user=alice");
  q->WriteString("session=4711");
  for (int i = 0; i < 4; ++i) {
    q->WriteInt(n + i);
    q->WriteDouble(n * 0.5 + i);
    q->WriteString("attribute name");
    q->WriteBinary(kBlock.data(), int(kBlock.size()));
  }
  return q->EndStream();
}

HRESULT ReadAnswer(VelIComSidlInputStream* a) {
  a->BeginStream();
  int v;
  double d;
  VelUnicodeString s;
  char buffer[128];
  unsigned int count;
  a->ReadInt(v);
  a->ReadInt(v);
  a->ReadString(s);
  a->ReadString(s);
  for (int i = 0; i < 4; ++i) {
    a->ReadInt(v);
    a->ReadDouble(d);
    a->ReadString(s);
    a->ReadBinary(buffer, sizeof buffer, &count);
  }
  return a->EndStream();
}

bool Exchange(VelIComSidlStreamTube* tube, int n) {
  VelIComSidlOutputStream* q = nullptr;
  if (FAILED(tube->GetQueryStream(&q))) return false;
  HRESULT hr = WriteQuery(q, n);
  q->Release();
  if (FAILED(hr)) return false;
  VelIComSidlInputStream* a = nullptr;
  if (FAILED(tube->GetAnswerStream(&a))) return false;
  hr = ReadAnswer(a);
  a->Release();
  return SUCCEEDED(hr);
}

VelIComSidlStreamTube* LiveTube(Texts& parameters, bool tcp) {
  parameters.Set("SidlProcessorClass", "P");
  if (tcp) {
    parameters.Set("SidlTubeKind", "tcp");
    parameters.Set("SidlPort", std::to_string(gPort));
  } else {
    parameters.Set("SidlTubeKind", "loopback");
  }
  VelIComSidlStreamTube* tube = nullptr;
  VelComSidlCreateStreamTube(parameters.Get(), &tube);
  return tube;
}

// A fresh storage file and its "Messages" storage.
struct RecordFile {
  explicit RecordFile(const std::string& name) {
    const std::string path = gFolder + "/" + name;
    std::remove(path.c_str());
    root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  }
  ~RecordFile() {
    if (messages) messages->Release();
    root->Release();
  }
  VelOmyStorageHandler* root;
  VelOmyStorageHandler* messages;
};

void Finish(benchmark::State& state, const char* name, std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gSeconds[name] = seconds;
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Plain(benchmark::State& state, const char* name, bool tcp) {
  Texts parameters;
  VelIComSidlStreamTube* tube = LiveTube(parameters, tcp);
  if (!tube) {
    state.SkipWithError("no live tube");
    return;
  }
  int n = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!Exchange(tube, n++)) state.SkipWithError("exchange failed");
  Finish(state, name, start);
  tube->Release();
}

void Recorded(benchmark::State& state, const char* name, bool tcp) {
  Texts parameters;
  VelIComSidlStreamTube* tube = LiveTube(parameters, tcp);
  RecordFile file(std::string(name) + ".vst");
  if (!tube || !file.messages) {
    state.SkipWithError("no live tube or storage");
    if (tube) tube->Release();
    return;
  }
  PLMMaintenanceMessageStorage storage(file.messages);
  int n = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VelOmyStreamHandler* answer = storage.GetMessageStream(
        PLMMaintenanceMessageStreamId("P", n, PLMMaintenanceInputMessage));
    VelOmyStreamHandler* query = storage.GetMessageStream(
        PLMMaintenanceMessageStreamId("P", n, PLMMaintenanceOutputMessage));
    VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(tube, parameters.Get(), answer, query, 0);
    answer->Release();
    query->Release();
    if (!Exchange(recorder, n++)) state.SkipWithError("exchange failed");
    recorder->Release();  // the last references on the records: written back
  }
  Finish(state, name, start);
  tube->Release();
}

// The storage's floor: the same two records' bytes (as the recorder leaves
// them) written into two new streams per exchange and released.
void StorageFloor(benchmark::State& state) {
  RecordFile file("floor.vst");
  std::string query, answer;
  {
    RecordFile sample("sample.vst");
    PLMMaintenanceMessageStorage storage(sample.messages);
    Texts parameters;
    VelIComSidlStreamTube* tube = LiveTube(parameters, false);
    VelOmyStreamHandler* a = storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", 0, PLMMaintenanceInputMessage));
    VelOmyStreamHandler* q = storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", 0, PLMMaintenanceOutputMessage));
    VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(tube, parameters.Get(), a, q, 0);
    Exchange(recorder, 0);
    recorder->Release();
    tube->Release();
    answer.assign(a->GetStream()->Bytes().begin(), a->GetStream()->Bytes().end());
    query.assign(q->GetStream()->Bytes().begin(), q->GetStream()->Bytes().end());
    a->Release();
    q->Release();
  }
  int n = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d_P_Output", n);
    VelOmyStreamHandler* q = file.messages->OpenStream(name, VEL_STG_READWRITE);
    std::snprintf(name, sizeof name, "%04d_P_Input", n++);
    VelOmyStreamHandler* a = file.messages->OpenStream(name, VEL_STG_READWRITE);
    q->GetStream()->Write(query.data(), uint32_t(query.size()), nullptr);
    a->GetStream()->Write(answer.data(), uint32_t(answer.size()), nullptr);
    q->Release();
    a->Release();
  }
  Finish(state, "storage floor", start);
  state.counters["record bytes"] = double(query.size() + answer.size());
}

void Summary() {
  auto rate = [](const char* name) {
    auto it = gSeconds.find(name);
    return it == gSeconds.end() || it->second <= 0 ? 0.0 : kExchanges / it->second;
  };
  auto micros = [](const char* name) {
    auto it = gSeconds.find(name);
    return it == gSeconds.end() ? 0.0 : it->second * 1e6 / kExchanges;
  };
  std::printf("\n%-24s %14s %14s\n", "run", "exchanges/s", "us/exchange");
  for (const char* name : {"loopback", "loopback recorded", "tcp", "tcp recorded", "storage floor"})
    std::printf("%-24s %14.0f %14.2f\n", name, rate(name), micros(name));
  const double loopCost = micros("loopback recorded") - micros("loopback");
  const double tcpCost = micros("tcp recorded") - micros("tcp");
  const double floor = micros("storage floor");
  std::printf("\nrecorder cost per exchange (storage included): loopback %.2f us, tcp %.2f us\n",
              loopCost, tcpCost);
  std::printf("of which the storage floor (2 new streams written back): %.2f us; the rest: "
              "loopback %.2f us, tcp %.2f us\n",
              floor, loopCost - floor, tcpCost - floor);
  std::printf("recorded/plain time ratio: loopback %.2f, tcp %.2f\n",
              micros("loopback recorded") / micros("loopback"), micros("tcp recorded") / micros("tcp"));
  std::printf("recorded loopback vs storage floor: %.2f x the floor's time\n",
              micros("loopback recorded") / micros("storage floor"));
  std::printf("goals: >= 10000 recorded loopback exchanges/s: %s; tcp recorder cost < 100 us: %s\n",
              rate("loopback recorded") >= 10000 ? "met" : "NOT met", tcpCost < 100 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/recording_bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gFolder = folder;
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside()))) {
    std::fprintf(stderr, "cannot start %s\n", VelComSidlServerProcess::ProgramBeside().c_str());
    return 1;
  }
  gPort = server.Port();

  benchmark::RegisterBenchmark("loopback", [](benchmark::State& s) { Plain(s, "loopback", false); })
      ->Iterations(kExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("loopback recorded", [](benchmark::State& s) { Recorded(s, "loopback recorded", false); })
      ->Iterations(kExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tcp", [](benchmark::State& s) { Plain(s, "tcp", true); })
      ->Iterations(kExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tcp recorded", [](benchmark::State& s) { Recorded(s, "tcp recorded", true); })
      ->Iterations(kExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("storage floor", StorageFloor)
      ->Iterations(kExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  Summary();
  std::string cleanup = "rm -rf '" + gFolder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
