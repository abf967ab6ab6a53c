// Recorded exchanges per second through the recording manager's tubes (the
// answer read whole in front of the library's tube recorder, the timing of
// each exchange stored with its records in one commit), the 20-item
// exchange over the in-process loopback tube into a recording file. Beside
// it, in the same run: its peer, the library's tube recorder alone over the
// same live tube into the same kind of file (what recording costs without
// the manager), and the floor, the live loopback exchange unrecorded. The
// summary prints microseconds per exchange and the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchExchange.h"
#include "BenchSupport.h"
#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelDictionary.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelOmyStorageHandler.h"
#include "VelPLMRecordTubeUtils.h"

namespace {

constexpr int kExchanges = 4000;

std::map<std::string, double> gSeconds;
std::string gFolder;

// A new, empty recording file.
std::string NewRecording(const char* name) {
  const std::string path = gFolder + "/" + name + ".vst";
  unlink(path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) std::fclose(f);
  return path;
}

void Finish(benchmark::State& state, const char* name, std::chrono::steady_clock::time_point start) {
  gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

bench::Parameters Loopback() {
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "loopback");
  parameters.Set("SidlProcessorClass", "P");
  return parameters;
}

void RecordingManager(benchmark::State& state) {
  const std::string path = NewRecording("manager");
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent("VelOmySessionRecordingManager", VelIOmySessionRecordManager::ClassId(),
                                     &out))) {
    state.SkipWithError("no recording manager");
    return;
  }
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  void* f = nullptr;
  if (FAILED(manager->SetPathToRecordData(path.c_str())) ||
      FAILED(manager->QueryInterface(VelIOmyTubeFactory::ClassId(), &f))) {
    manager->Release();
    state.SkipWithError("no tube factory");
    return;
  }
  auto* factory = static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(f));
  bench::Parameters parameters = Loopback();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VelIComSidlStreamTube* tube = nullptr;
    if (FAILED(factory->CreateTube(parameters.Get(), &tube)) || !BenchExchange(tube)) {
      if (tube) tube->Release();
      state.SkipWithError("exchange failed");
      break;
    }
    tube->Release();
  }
  Finish(state, "recording manager", start);
  factory->Release();
  manager->Release();
}

void LibraryRecorder(benchmark::State& state) {
  const std::string path = NewRecording("recorder");
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path.c_str(), VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  if (!messages) {
    root->Release();
    state.SkipWithError("no message storage");
    return;
  }
  PLMMaintenanceMessageStorage storage(messages);
  bench::Parameters parameters = Loopback();
  int index = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VelIComSidlStreamTube* tube =
        VelPLMRecordTubeUtils::CreateRecordedTube(storage, parameters.Get(), VelUnicodeString("P"), ++index, 0);
    if (!tube || !BenchExchange(tube)) {
      if (tube) tube->Release();
      state.SkipWithError("exchange failed");
      break;
    }
    tube->Release();
  }
  Finish(state, "library recorder alone", start);
  messages->Release();
  root->Release();
}

void LiveLoopback(benchmark::State& state) {
  bench::Parameters parameters = Loopback();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VelIComSidlStreamTube* tube = nullptr;
    if (FAILED(VelComSidlCreateStreamTube(parameters.Get(), &tube)) || !BenchExchange(tube)) {
      if (tube) tube->Release();
      state.SkipWithError("exchange failed");
      break;
    }
    tube->Release();
  }
  Finish(state, "live loopback, unrecorded", start);
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/brannock-recording-manager-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gFolder = folder;
  unsetenv("VelTemp");  // no audit log: the recorder alone writes none either
  benchmark::RegisterBenchmark("recording manager", RecordingManager)->Iterations(kExchanges)->UseRealTime();
  benchmark::RegisterBenchmark("library recorder alone", LibraryRecorder)->Iterations(kExchanges)->UseRealTime();
  benchmark::RegisterBenchmark("live loopback, unrecorded", LiveLoopback)->Iterations(kExchanges)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto micros = [](const char* name) { return gSeconds[name] * 1e6 / kExchanges; };
  std::printf("\n%-28s %12s\n", "", "us/exchange");
  for (const char* name : {"recording manager", "library recorder alone", "live loopback, unrecorded"})
    std::printf("%-28s %12.3f\n", name, micros(name));
  // What the manager adds to the recorder: the meter and audit record, the
  // answer read whole and held, and one 17-byte timing row in the same commit.
  std::printf("\nrecording manager / library recorder alone time: %.2f\n",
              micros("recording manager") / micros("library recorder alone"));
  std::printf("recording manager / live loopback time: %.1f\n",
              micros("recording manager") / micros("live loopback, unrecorded"));
  for (const char* name : {"manager", "recorder"}) unlink((gFolder + "/" + name + ".vst").c_str());
  rmdir(folder);
  return 0;
}
