// Streams into one storage file against the pile of files: N streams of
// 1 KiB written and released one after the other into one storage file,
// and the same bytes as N files of a folder (open, write, close), each with
// the durability setting's peer (full sync / fsync per file), beside the
// physical limit of copying the bytes in memory. Prints streams per second
// and the ratios.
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

#include "VelOmyStorageHandler.h"
#include "BenchSupport.h"

namespace {

// One iteration of a storage or folder benchmark writes 1000 streams of 1024 bytes, 1,024,000
// bytes in all. Names are padded to four digits, enough for 0 to 999.
constexpr int kStreams = 1000;
constexpr size_t kBytes = 1024;

std::string Folder() {
  // Made on the first call and kept in a static, so later calls get the same folder. mkdtemp fills
  // in the X's in place, hence the writable array.
  static std::string folder = [] {
    char name[] = "/tmp/storage_bench_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

std::vector<char> Payload() {
  std::vector<char> bytes(kBytes);
  // Narrowing to char keeps the low byte: i = 8 gives 255, i = 9 gives 286, stored as 30. The
  // pattern repeats every 256 bytes.
  for (size_t i = 0; i < kBytes; ++i) bytes[i] = char(i * 31 + 7);
  return bytes;
}

void StorageStreams(benchmark::State& state, bool fullSync) {
  std::vector<char> payload = Payload();
  // Set before this run constructs a handler; the other branch clears a value inherited from the
  // shell.
  if (fullSync)
    setenv("BRANNOCK_STORAGE_SYNC", "FULL", 1);
  else
    unsetenv("BRANNOCK_STORAGE_SYNC");
  std::string path = Folder() + "/bench.stg";
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts without the file, and the deletion stays off the clock.
    std::filesystem::remove(path);
    state.ResumeTiming();
    auto* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    // The handler object exists even when its storage did not open, so this path must release it
    // too.
    if (!root->GetStorage()) {
      state.SkipWithError("cannot open the storage");
      root->Release();
      break;
    }
    char name[32];
    for (int i = 0; i < kStreams; ++i) {
      std::snprintf(name, sizeof name, "%04d_P_Output", i);
      VelOmyStreamHandler* stream = root->OpenStream(name, VEL_STG_READWRITE);
      stream->GetStream()->Write(payload.data(), uint32_t(payload.size()), nullptr);
      stream->Release();  // written back here, one transaction
    }
    // Still inside the timed part, so the cost of closing counts in the rate.
    root->Release();  // closes and checkpoints
  }
  // The break above also lands here, so the setting does not carry over into later benchmarks.
  unsetenv("BRANNOCK_STORAGE_SYNC");
  state.SetItemsProcessed(int64_t(state.iterations()) * kStreams);
}

void FolderFiles(benchmark::State& state, bool sync) {
  std::vector<char> payload = Payload();
  std::string folder = Folder() + "/files";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    state.ResumeTiming();
    char name[64];
    for (int i = 0; i < kStreams; ++i) {
      std::snprintf(name, sizeof name, "/%04d_P_Output", i);
      int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // A short write counts as a failure, just like an error.
      if (fd < 0 || ::write(fd, payload.data(), payload.size()) != ssize_t(payload.size())) {
        state.SkipWithError("cannot write a file");
        break;
      }
      // Without fsync the bytes may still sit in the page cache when the file is closed, so the
      // plain variant does not wait for the disk.
      if (sync) ::fsync(fd);
      ::close(fd);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStreams);
}

void MemoryCopy(benchmark::State& state) {
  std::vector<char> payload = Payload();
  std::vector<char> target(kBytes * kStreams);
  for (auto _ : state) {
    for (int i = 0; i < kStreams; ++i) std::memcpy(target.data() + size_t(i) * kBytes, payload.data(), kBytes);
    // Nothing reads the target, so these two calls keep the compiler from dropping the copies.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStreams);
}


}  // namespace

// Wall time is used because CPU time would miss the waits for the disk.
BENCHMARK_CAPTURE(StorageStreams, normal, false)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(FolderFiles, plain, false)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// The iteration count is fixed at two, which bounds the time spent on synced writes.
BENCHMARK_CAPTURE(StorageStreams, full_sync, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(FolderFiles, fsync, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(MemoryCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Matches by prefix because the library appends run settings to the registered name. A benchmark
  // left out by a filter yields 0, and the ratios that would divide by it are not printed.
  auto rate = [&](const char* prefix) {
    for (auto& [name, value] : reporter.rates)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0.0;
  };
  double storage = rate("StorageStreams/normal"), files = rate("FolderFiles/plain");
  double storageFull = rate("StorageStreams/full_sync"), filesSync = rate("FolderFiles/fsync");
  double memory = rate("MemoryCopy");
  std::printf("\n1 KiB streams per second, %d per run:\n", kStreams);
  std::printf("  storage file (synchronous=NORMAL)  %12.0f\n", storage);
  std::printf("  folder of files (open/write/close) %12.0f\n", files);
  std::printf("  storage file (synchronous=FULL)    %12.0f\n", storageFull);
  std::printf("  folder of files with fsync         %12.0f\n", filesSync);
  std::printf("  memcpy of the bytes (limit)        %12.0f\n", memory);
  // Both are rates, so above 1 means the storage file is faster: 50000 against 25000 prints 2.00.
  if (files > 0) std::printf("storage / files:              %.2f\n", storage / files);
  if (filesSync > 0) std::printf("storage FULL / files + fsync: %.2f\n", storageFull / filesSync);
  if (memory > 0) std::printf("storage / memcpy:             %.5f\n", storage / memory);
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
