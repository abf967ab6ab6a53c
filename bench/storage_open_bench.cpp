// What opening a recording costs, and reading a stream. The open of closed
// recordings of several sizes (1 MiB, 100 MiB and 1 GiB of 5 KiB exchange
// records by default; `--sizes=MIB,...` chooses), up to the first stream's
// bytes in memory, beside SQLite's own open and one SELECT of the same
// bytes on the same file (the floor of any open), and beside the open with
// the whole check asked for (SQLite's integrity check and the row scan,
// which read every page) and a plain read of the file. Then reading one
// large stream beside copying its bytes in memory. Prints the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VelOmyStorageHandler.h"

namespace {

constexpr size_t kRecordBytes = 5 * 1024;  // one side of an exchange
constexpr size_t kLargeBytes = size_t(64) << 20;

std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/storage_open_bench_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// A closed recording of about `mib` MiB: exchanges of two 5 KiB records
// under "Messages", made once.
std::string Recording(int mib) {
  static std::map<int, std::string> made;
  auto found = made.find(mib);
  if (found != made.end()) return found->second;
  std::string path = Folder() + "/open" + std::to_string(mib) + ".stg";
  auto* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  std::vector<char> bytes(kRecordBytes);
  const long exchanges = long((uint64_t(mib) << 20) / (2 * kRecordBytes));
  char name[32];
  for (long i = 0; messages && i < exchanges; ++i) {
    for (const char* side : {"Output", "Input"}) {
      for (size_t b = 0; b < bytes.size(); b += 64) bytes[b] = char(i + b);
      std::snprintf(name, sizeof name, "%06ld_P_%s", i + 1, side);
      VelOmyStreamHandler* s = messages->OpenStream(name, VEL_STG_READWRITE);
      if (!s) continue;
      s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
      s->Release();
    }
  }
  if (messages) messages->Release();
  root->Release();
  made[mib] = path;
  return path;
}

// A recording holding one 64 MiB stream.
std::string LargeRecording() {
  static std::string path = [] {
    std::string p = Folder() + "/large.stg";
    auto* root = new VelOmyStorageHandler(p, VEL_STG_RECORD_DATA, 1);
    std::vector<char> large(kLargeBytes, 'L');
    VelOmyStreamHandler* s = root->OpenStream("large", VEL_STG_READWRITE);
    if (s) {
      s->GetStream()->Write(large.data(), uint32_t(large.size()), nullptr);
      s->Release();
    }
    root->Release();
    return p;
  }();
  return path;
}

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

// Open, "Messages", its first element listed and opened, its bytes read.
void OpenToFirstStream(benchmark::State& state, int mib, unsigned long mode) {
  const std::string path = Recording(mib);
  for (auto _ : state) {
    auto* root = new VelOmyStorageHandler(path, mode, 1);
    VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr;
    STATSTG element;
    VelOmyStreamHandler* s = nullptr;
    if (messages && messages->GetStorage()->EnumElements(element, 1) == 0) {
      VelUnicodeString name;
      name.BuildFromChar16(element.name.c_str());
      s = messages->OpenStream(name, VEL_STG_READ);
    }
    if (!s || s->GetStream()->Size() != kRecordBytes) state.SkipWithError("cannot read the first stream");
    if (s) s->Release();
    if (messages) messages->Release();
    root->Release();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// SQLite's open of the same file and one SELECT of the first stream's bytes.
void SqliteOpenAndSelect(benchmark::State& state, int mib) {
  const std::string path = Recording(mib);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    size_t got = 0;
    if (sqlite3_prepare_v2(db, "SELECT data FROM element WHERE id = 2", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      got = size_t(sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (got != kRecordBytes) state.SkipWithError("SQLite cannot read the first stream");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void ReadTheFile(benchmark::State& state, int mib) {
  const std::string path = Recording(mib);
  for (auto _ : state) bench::ReadWholeFile(path);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void ReadLargeStream(benchmark::State& state) {
  auto* root = new VelOmyStorageHandler(LargeRecording(), VEL_STG_READ, 1);
  for (auto _ : state) {
    VelOmyStreamHandler* s = root->OpenStream("large", VEL_STG_READ);
    if (!s || s->GetStream()->Size() != kLargeBytes) state.SkipWithError("cannot read the stream");
    if (s) s->Release();
  }
  root->Release();
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeBytes));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void CopyLargeStream(benchmark::State& state) {
  std::vector<char> from(kLargeBytes, 'L');
  for (auto _ : state) {
    std::vector<char> to(from.size());
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeBytes));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The sizes of `--sizes=1,100,1024` (MiB), taken out of the arguments.
std::vector<int> Sizes(int* argc, char** argv) {
  std::vector<int> sizes = {1, 100, 1024};
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--sizes=", 8) != 0) continue;
    sizes.clear();
    std::stringstream list(argv[i] + 8);
    for (std::string item; std::getline(list, item, ',');)
      if (std::atoi(item.c_str()) > 0) sizes.push_back(std::atoi(item.c_str()));
    for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
    --*argc;
    --i;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = Sizes(&argc, argv);
  benchmark::Initialize(&argc, argv);
  for (int mib : sizes) {
    Recording(mib);
    const std::string at = "/" + std::to_string(mib) + "MiB";
    benchmark::RegisterBenchmark(("OpenToFirstStream" + at).c_str(), OpenToFirstStream, mib, VEL_STG_READ)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("SqliteOpenAndSelect" + at).c_str(), SqliteOpenAndSelect, mib)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("OpenWithWholeCheck" + at).c_str(), OpenToFirstStream, mib,
                                 VEL_STG_READ | VEL_STG_CHECK_WHOLE)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("ReadTheFile" + at).c_str(), ReadTheFile, mib)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("ReadLargeStream", ReadLargeStream)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("CopyLargeStream", CopyLargeStream)->Unit(benchmark::kMillisecond)->UseRealTime();

  bench::RateReporter opens("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&opens);
  auto rate = [&](const std::string& name) {  // "NAME" or "NAME/real_time"
    for (auto& [run, value] : opens.rates)
      if (run == name || run.rfind(name + "/real_time", 0) == 0) return value;
    return 0.0;
  };
  std::printf("\nOpen of a closed recording up to its first stream in memory, in ms,\n"
              "and its ratio to SQLite's open + one SELECT of the same bytes:\n");
  std::printf("  %10s %10s %12s %10s %14s %12s\n", "size", "open", "SQLite", "ratio", "whole check", "read()");
  for (int mib : sizes) {
    const std::string at = "/" + std::to_string(mib) + "MiB";
    const double open = rate("OpenToFirstStream" + at), sqlite = rate("SqliteOpenAndSelect" + at);
    const double whole = rate("OpenWithWholeCheck" + at), file = rate("ReadTheFile" + at);
    auto ms = [](double perSecond) { return perSecond > 0 ? 1000.0 / perSecond : 0.0; };
    std::printf("  %6.0f MiB %10.3f %12.3f %9.2fx %14.1f %12.1f\n", double(FileSize(Recording(mib))) / (1 << 20),
                ms(open), ms(sqlite), open > 0 ? sqlite / open : 0.0, ms(whole), ms(file));
  }
  std::printf("(goal: at most 10x SQLite's open + one SELECT at every size, flat across the sizes)\n");
  const double stream = rate("ReadLargeStream"), copy = rate("CopyLargeStream");
  if (copy > 0) std::printf("read of a 64 MiB stream / memcpy of 64 MiB: %.2f\n", stream / copy);
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
