// What opening a recording and reading a stream cost: the open checks (the
// header, the schema, SQLite's integrity check of the pages and of the
// indexes against the table, and the scan of the rows) beside SQLite's
// quick check alone (the page check without the indexes) and beside
// reading every byte of the file (the limit: any check that covers the
// pages reads them all); and reading one large stream beside copying its
// bytes in memory. Prints bytes per second and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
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

constexpr int kStreams = 2000;
constexpr size_t kStreamBytes = 32 * 1024;
constexpr size_t kLargeBytes = size_t(64) << 20;

std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/storage_open_bench_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// A recording of kStreams streams of 32 KiB under "Messages", and one large stream.
std::string Recording() {
  static std::string path = [] {
    std::string p = Folder() + "/open.stg";
    auto* root = new VelOmyStorageHandler(p, VEL_STG_RECORD_DATA, 1);
    VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
    std::vector<char> bytes(kStreamBytes);
    char name[32];
    for (int i = 0; messages && i < kStreams; ++i) {
      for (size_t b = 0; b < bytes.size(); b += 64) bytes[b] = char(i + b);
      std::snprintf(name, sizeof name, "%04d_P_Output", i);
      VelOmyStreamHandler* s = messages->OpenStream(name, VEL_STG_READWRITE);
      if (s) {
        s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
        s->Release();
      }
    }
    std::vector<char> large(kLargeBytes, 'L');
    VelOmyStreamHandler* s = root->OpenStream("large", VEL_STG_READWRITE);
    if (s) {
      s->GetStream()->Write(large.data(), uint32_t(large.size()), nullptr);
      s->Release();
    }
    if (messages) messages->Release();
    root->Release();
    return p;
  }();
  return path;
}

uint64_t FileSize() { return std::filesystem::file_size(Recording()); }

void OpenChecks(benchmark::State& state, unsigned long mode) {
  std::string path = Recording();
  for (auto _ : state) {
    auto* root = new VelOmyStorageHandler(path, mode, 1);
    if (!root->GetStorage()) state.SkipWithError("cannot open the storage");
    root->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * FileSize()));
}

void QuickCheckAlone(benchmark::State& state) {
  std::string path = Recording();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_exec(db, "PRAGMA quick_check(1)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * FileSize()));
}

void ReadTheFile(benchmark::State& state) {
  std::string path = Recording();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * FileSize()));
}

void ReadLargeStream(benchmark::State& state) {
  auto* root = new VelOmyStorageHandler(Recording(), VEL_STG_READ, 1);
  for (auto _ : state) {
    VelOmyStreamHandler* s = root->OpenStream("large", VEL_STG_READ);
    if (!s || s->GetStream()->Size() != kLargeBytes) state.SkipWithError("cannot read the stream");
    if (s) s->Release();
  }
  root->Release();
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeBytes));
}

void CopyLargeStream(benchmark::State& state) {
  std::vector<char> from(kLargeBytes, 'L');
  for (auto _ : state) {
    std::vector<char> to(from.size());
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeBytes));
}


}  // namespace

BENCHMARK_CAPTURE(OpenChecks, reading, VEL_STG_READ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OpenChecks, writing, VEL_STG_READWRITE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuickCheckAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLargeStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyLargeStream)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recording();
  bench::RateReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [&](const char* prefix) {
    for (auto& [name, value] : reporter.rates)
      if (name.rfind(prefix, 0) == 0) return value;
    return 0.0;
  };
  double reading = rate("OpenChecks/reading"), writing = rate("OpenChecks/writing");
  double quick = rate("QuickCheckAlone"), file = rate("ReadTheFile");
  double stream = rate("ReadLargeStream"), copy = rate("CopyLargeStream");
  std::printf("\nMiB per second over a %.0f MiB recording of %d streams:\n", double(FileSize()) / (1 << 20), kStreams);
  std::printf("  open for reading (all checks)   %10.0f\n", reading / (1 << 20));
  std::printf("  open for writing (all checks)   %10.0f\n", writing / (1 << 20));
  std::printf("  SQLite's quick check alone      %10.0f\n", quick / (1 << 20));
  std::printf("  read() of the file (limit)      %10.0f\n", file / (1 << 20));
  std::printf("  read a 64 MiB stream            %10.0f\n", stream / (1 << 20));
  std::printf("  memcpy of 64 MiB (limit)        %10.0f\n", copy / (1 << 20));
  if (quick > 0) std::printf("open for reading / quick check alone: %.2f\n", reading / quick);
  if (file > 0) std::printf("open for reading / read of the file:  %.2f\n", reading / file);
  if (copy > 0) std::printf("stream read / memcpy:                 %.2f\n", stream / copy);
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
