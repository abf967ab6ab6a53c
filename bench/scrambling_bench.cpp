// What scrambling costs on the query path: a query (a session header naming
// a key and the version, then 64 KiB of query text in 16 binaries) written
// through the scrambling tube (created by name) into a sink, next to the
// same binaries sealed straight with libsodium's XChaCha20-Poly1305 (the
// best peer: the same cipher without the streams) and next to a plain copy
// of the query text (the physical limit). The key is made at random for the
// run and written to a keyring file readable by its owner only.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PLMMaintenanceCompatibilityServices.h"
#include "VelOmyOutputStreamReplay.h"
#include "VelOmyTubeFromStreams.h"

namespace {

constexpr int kBinaries = 16;
constexpr int kBinarySize = 4096;

const std::vector<std::string>& Binaries() {
  static const std::vector<std::string> binaries = [] {
    std::vector<std::string> b;
    for (int i = 0; i < kBinaries; ++i) b.emplace_back(kBinarySize, char('a' + i));
    return b;
  }();
  return binaries;
}

unsigned char gKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];

void BM_ScramblingTubeQuery(benchmark::State& state) {
  VelIComSidlOutputStream_var sink;
  sink.Attach(new VelOmyOutputStreamReplay());
  VelIComSidlStreamTube_var streams;
  streams.Attach(new VelOmyTubeFromStreams(VelBaseUnknown_var(sink.GetPointer()), VelBaseUnknown_var()));
  VelIComSidlStreamTube_var tube = PLMMaintenanceCompatibilityServices::CreateScramblingTube(streams);
  if (!tube) {
    state.SkipWithError("no scrambling tube");
    return;
  }
  VelIComSidlOutputStream* query = nullptr;
  tube->GetQueryStream(&query);
  for (auto _ : state) {
    HRESULT hr = query->BeginStream();
    hr |= query->WriteInt(1);
    hr |= query->WriteInt(3);
    hr |= query->WriteString("user=alice");
    hr |= query->WriteString("scrKey=1");
    hr |= query->WriteString("scrVersion=1");
    for (const std::string& b : Binaries()) hr |= query->WriteBinary(b.data(), int(b.size()));
    hr |= query->EndStream();
    if (hr != S_OK) {
      state.SkipWithError("the query was refused");
      break;
    }
  }
  query->Release();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBinaries * kBinarySize);
}
BENCHMARK(BM_ScramblingTubeQuery);

void BM_SodiumSealDirect(benchmark::State& state) {
  std::string out(kBinarySize + 44, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
  const unsigned char ad[17] = {'B', 'S', 'c', 'r', 'Q'};
  for (auto _ : state) {
    for (const std::string& b : Binaries()) {
      randombytes_buf(o + 4, 24);
      unsigned long long n = 0;
      crypto_aead_xchacha20poly1305_ietf_encrypt(o + 28, &n,
                                                 reinterpret_cast<const unsigned char*>(b.data()),
                                                 b.size(), ad, sizeof ad, nullptr, o + 4, gKey);
      benchmark::DoNotOptimize(o);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBinaries * kBinarySize);
}
BENCHMARK(BM_SodiumSealDirect);

void BM_MemcpyQueryText(benchmark::State& state) {
  std::string out(kBinarySize, '\0');
  for (auto _ : state) {
    for (const std::string& b : Binaries()) {
      std::memcpy(out.data(), b.data(), b.size());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBinaries * kBinarySize);
}
BENCHMARK(BM_MemcpyQueryText);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const char* name) const {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times;
};

// A keyring of one random key, named by the setting for the run.
std::string MakeKeyring() {
  randombytes_buf(gKey, sizeof gKey);
  std::string text = "1 ";
  for (unsigned char b : gKey) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    text += h;
  }
  text += "\n";
  char path[] = "/tmp/scrambling-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::string();
  fchmod(fd, 0600);
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  sodium_memzero(text.data(), text.size());
  if (!written) return std::string();
  setenv("BRANNOCK_SCRAMBLING_KEYRING", path, 1);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string keyring = MakeKeyring();
  if (keyring.empty()) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  unlink(keyring.c_str());
  const double tube = reporter.Time("BM_ScramblingTubeQuery"),
               sodium = reporter.Time("BM_SodiumSealDirect"),
               copy = reporter.Time("BM_MemcpyQueryText");
  if (tube > 0 && sodium > 0) std::printf("scrambling tube / libsodium seal: %.2fx\n", tube / sodium);
  if (sodium > 0 && copy > 0) std::printf("libsodium seal / memcpy: %.2fx\n", sodium / copy);
  if (tube > 0 && copy > 0) std::printf("scrambling tube / memcpy: %.2fx\n", tube / copy);
  benchmark::Shutdown();
  return 0;
}
