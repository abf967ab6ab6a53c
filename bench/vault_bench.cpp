// Reading a document through the maintenance vault (open a connection, read
// the whole document through its lock bytes) against the storage's own path
// to the same stream (open the stream, read it), a plain file read of the
// same bytes, and the physical limit of copying them in memory. Prints
// bytes per second and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VelMaintenanceVault.h"
#include "VelOmySessionRecordManagerAdapter.h"
#include "VelOmySessionRecordServices.h"
#include "BenchSupport.h"

namespace {

// Every benchmark counts this many bytes per iteration, 1 << 20 = 1,048,576, whatever length it
// actually read, so the rates compare only while the document keeps this size. The heading printed
// in main says 1 MiB in its own text.
constexpr size_t kBytes = 1 << 20;
// VaultConnection spells this name again inside its URL, so the two must change together.
const char kName[] = "document";

std::string Folder() {
  // The static initializer runs once, so the session's files and the cleanup in main share one
  // directory.
  static std::string folder = [] {
    char name[] = "/tmp/vault_bench_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

std::string Payload() {
  std::string bytes(kBytes, '\0');
  // The cast keeps the low eight bits: i = 0 gives 7, i = 1 gives 38, i = 9 gives 286 - 256 = 30.
  // The pattern repeats every 256 bytes and is the same on each call.
  for (size_t i = 0; i < kBytes; ++i) bytes[i] = char(i * 31 + 7);
  return bytes;
}

class BenchManager : public VelOmySessionRecordManagerAdapter {
 public:
  RecordMode GetRecordMode() override { return Recording; }

 protected:
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString&) override { return S_OK; }
};

// The session: a record file whose local vault holds the document, its
// manager current, and the same bytes as a plain file.
struct Session {
  // Any early return leaves `ok` false, which the benchmarks that need the session test before
  // they start timing.
  Session() {
    const std::string record = Folder() + "/session.rec";
    std::fclose(std::fopen(record.c_str(), "w"));
    manager = new BenchManager();
    if (FAILED(manager->SetPathToRecordData(record.c_str()))) return;
    VelOmySessionRecordServices::SetCurrentManager(manager);
    const std::string payload = Payload();
    VelOmyStorageHandler* vault = manager->OpenLocalVaultStorage(2);
    if (!vault) return;
    VelOmyStreamHandler* stream = vault->OpenStream(kName, 2);
    if (stream) {
      ok = SUCCEEDED(stream->GetStream()->Write(payload.data(), uint32_t(payload.size()), nullptr));
      stream->Release();
    }
    vault->Release();
    file = Folder() + "/document.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    // `ok` must already be true from the stream write, otherwise the short circuit skips fwrite
    // and the file stays empty.
    ok = ok && f && std::fwrite(payload.data(), 1, payload.size(), f) == payload.size();
    if (f) std::fclose(f);
  }
  // Runs after main returns, when the folder has already been removed. The current manager is
  // cleared before the reference taken in the constructor is dropped.
  ~Session() {
    VelOmySessionRecordServices::SetCurrentManager(nullptr);
    manager->Release();
  }
  BenchManager* manager = nullptr;
  std::string file;
  bool ok = false;
};

// Built on the first call, which each benchmark makes ahead of its loop, so the setup is not
// timed.
Session& TheSession() {
  static Session session;
  return session;
}

void VaultConnection(benchmark::State& state) {
  if (!TheSession().ok) return state.SkipWithError("no session");
  auto* vault = new VelMaintenanceVault();
  VelVVSUnicodeStringHashtable parameters;
  parameters.Put("FVS.Schema", "WyrLV");
  vault->Init(parameters);
  const VelVVSUrl url(VelUnicodeString("WyrLV:///document"));
  std::string bytes;
  for (auto _ : state) {
    // Declared inside the loop, so making and destroying the connection is part of the measured
    // time, while the vault and the URL are prepared once.
    VelVVSURLConnection connection;
    if (FAILED(vault->OpenConnection(url, connection, 0)) || FAILED(connection.ReadAll(bytes)) ||
        bytes.size() != kBytes) {
      state.SkipWithError("vault read failed");
      break;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  vault->Release();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void StorageStream(benchmark::State& state) {
  if (!TheSession().ok) return state.SkipWithError("no session");
  std::string bytes;
  for (auto _ : state) {
    VelOmyStorageHandler* vault = VelOmySessionRecordServices::OpenLocalVaultStorage(2);
    VelOmyStreamHandler* stream = vault ? vault->OpenStream(kName, 0) : nullptr;
    if (!stream) {
      // A null stream can mean that the vault did not open or that only the stream failed; in the
      // second case the vault still has to be released.
      if (vault) vault->Release();
      state.SkipWithError("stream read failed");
      break;
    }
    bytes.resize(size_t(stream->GetStream()->Size()));
    uint32_t read = 0;
    stream->Read(bytes.data(), uint32_t(bytes.size()), &read);
    benchmark::DoNotOptimize(bytes.data());
    stream->Release();
    vault->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void PlainFile(benchmark::State& state) {
  if (!TheSession().ok) return state.SkipWithError("no session");
  std::string bytes(kBytes, '\0');
  for (auto _ : state) {
    int fd = ::open(TheSession().file.c_str(), O_RDONLY | O_CLOEXEC);
    // One read call must deliver the whole document; a short count is treated as a failure, not
    // continued.
    if (fd < 0 || ::read(fd, bytes.data(), kBytes) != ssize_t(kBytes)) {
      if (fd >= 0) ::close(fd);
      state.SkipWithError("file read failed");
      break;
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// Needs no session, so it still gives a rate when the others are skipped.
void MemoryCopy(benchmark::State& state) {
  const std::string payload = Payload();
  std::string target(kBytes, '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), payload.data(), kBytes);
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler assume memory is observed, so the repeated copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}


}  // namespace

// UseRealTime bases the rate on wall clock time and adds "/real_time" to the reported name, which
// the lookups in main must include.
BENCHMARK(VaultConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StorageStream)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(MemoryCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [&](const char* name) {
    // A benchmark that was filtered out has no entry and yields 0, which the checks before each
    // ratio keep out of the divisor.
    auto found = reporter.rates.find(name);
    return found == reporter.rates.end() ? 0.0 : found->second;
  };
  const double vault = rate("VaultConnection/real_time"), stream = rate("StorageStream/real_time");
  const double file = rate("PlainFile/real_time"), memory = rate("MemoryCopy");
  std::printf("\nreading a 1 MiB document, MB/s:\n");
  // Decimal megabytes: 1,048,576 bytes in 100 microseconds print as 10486.
  std::printf("  vault connection (open, read all) %10.0f\n", vault / 1e6);
  std::printf("  storage stream (open, read)       %10.0f\n", stream / 1e6);
  std::printf("  plain file (open, read)           %10.0f\n", file / 1e6);
  std::printf("  memcpy of the bytes (limit)       %10.0f\n", memory / 1e6);
  // Above 1 the vault is faster; 0.50 means it reads at half the speed.
  if (stream > 0) std::printf("vault / storage stream: %.2f\n", vault / stream);
  if (file > 0) std::printf("vault / plain file:     %.2f\n", vault / file);
  if (memory > 0) std::printf("vault / memcpy:         %.3f\n", vault / memory);
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
