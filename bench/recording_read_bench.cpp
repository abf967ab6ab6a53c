// The brannock tool over a large recording: `verify` and `export` of a
// generated recording of about 1 GiB (100,000 exchanges, each a query and an
// answer of about 5 KiB), each run as the program a user runs, side by side
// with SQLite's own `PRAGMA integrity_check` of the same file (the sqlite3
// program) and a plain read of the file (its bytes read once, the floor of
// any reader). Each reports MB/s of the file and the peak resident memory
// of its process; the summary prints the ratios to the plain read.
//
// BRANNOCK_BENCH_EXCHANGES changes the number of exchanges. The file is made
// in a temporary folder and removed at the end (kept with BRANNOCK_BENCH_KEEP).
// BRANNOCK_BENCH_FILE measures a recording made before (kept, not made
// again), BRANNOCK_BENCH_TOOL another build of the brannock program: two
// builds compared over the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "VelOmyStorageHandler.h"
#include "BenchSupport.h"

namespace {

std::string gFolder, gFile;
uint64_t gFileBytes = 0;
std::map<std::string, double> gSeconds, gPeakMiB;

int Exchanges() {
  const char* text = std::getenv("BRANNOCK_BENCH_EXCHANGES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 100000;
}

// A record as a writer of this machine leaves it: a session header, then
// `blocks` binaries of 1 KiB.
std::string Record(int n, int blocks) {
  std::string r = "L";
  auto i32 = [&r](int32_t v) { r.append(reinterpret_cast<const char*>(&v), 4); };
  auto str = [&r](const std::string& s) {
    r += '\x03';
    const uint16_t count = uint16_t(s.size());
    r.append(reinterpret_cast<const char*>(&count), 2);
    r += s;
  };
  r += '\x02', i32(1);
  r += '\x02', i32(2);
  str("user=alice");
  str("scrKey=" + std::to_string(4711 + n));
  for (int b = 0; b < blocks; ++b) {
    r += '\x04', i32(1024);
    for (int k = 0; k < 1024; ++k) r += char('A' + (n + b + k) % 26);
  }
  r += '\x02', i32(n);
  return r + '\x05';
}

bool FileSize() {
  FILE* f = std::fopen(gFile.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  gFileBytes = uint64_t(std::ftell(f));
  std::fclose(f);
  return gFileBytes > 0;
}

bool Generate() {
  char folder[] = "/tmp/brannock-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  gFolder = folder;
  gFile = gFolder + "/large.vst";
  VelOmyStorageHandler* root = new VelOmyStorageHandler(gFile, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  bool ok = messages != nullptr;
  const int exchanges = Exchanges();
  for (int n = 1; ok && n <= exchanges; ++n) {
    char name[64];
    VelOmyStreamHandler* pair[2];
    for (int side = 0; side < 2; ++side) {
      std::snprintf(name, sizeof name, "%04d_QueryProcessor_%s", n, side ? "Input" : "Output");
      pair[side] = messages->OpenStream(name, VEL_STG_READWRITE);
      const std::string bytes = Record(n, 5);
      if (!pair[side] || FAILED(pair[side]->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)))
        ok = false;
    }
    if (ok && FAILED(VelOmyStreamHandler::CommitStreams(pair, 2))) ok = false;
    for (VelOmyStreamHandler* s : pair)
      if (s) s->Release();
  }
  if (messages) messages->Release();
  root->Release();
  return FileSize() && ok;
}

void PlainRead() { bench::ReadWholeFile(gFile); }

void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv) {
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (argv.empty()) {
      PlainRead();
    } else {
      peak = bench::RunForPeakMiB(argv);
      if (peak < 0) {
        state.SkipWithError((argv[0] + " failed").c_str());
        return;
      }
    }
    gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * gFileBytes));
  if (!argv.empty()) {
    state.counters["peak_MiB"] = peak;
    gPeakMiB[name] = peak;
  }
}

std::string kTool = std::string(BRANNOCK_BIN_DIR) + "/brannock";

void BM_PlainRead(benchmark::State& state) { Measure(state, "plain read", {}); }
void BM_IntegrityCheck(benchmark::State& state) {
  Measure(state, "sqlite3 integrity_check", {"sqlite3", "-readonly", gFile, "PRAGMA integrity_check"});
}
void BM_Verify(benchmark::State& state) { Measure(state, "brannock verify", {kTool, "verify", gFile}); }
void BM_Export(benchmark::State& state) { Measure(state, "brannock export", {kTool, "export", gFile}); }

// ls, stats and report over recordings of many small exchanges (a query
// and an answer of a few dozen bytes each): their memory must not grow with
// the number of exchanges, and their time per exchange must stay flat.
// Each size's recording is made once, the first time it is asked for;
// BRANNOCK_BENCH_SMALL_MAX leaves out the larger sizes.
struct SmallRun {
  double seconds = 0, peakMiB = 0;
};
std::map<int, std::string> gSmallFiles;
std::map<std::string, std::map<int, SmallRun>> gSmallRuns;

std::string SmallRecord(int n, bool answer) {
  std::string r = "L";
  auto i32 = [&r](int32_t v) { r.append(reinterpret_cast<const char*>(&v), 4); };
  r += '\x02', i32(1);
  r += '\x02', i32(n);
  const std::string text = answer ? "rows " + std::to_string(n) : "SELECT name FROM part WHERE id = " + std::to_string(n);
  r += '\x03';
  const uint16_t count = uint16_t(text.size());
  r.append(reinterpret_cast<const char*>(&count), 2);
  return r + text + '\x05';
}

const std::string& SmallRecording(int exchanges) {
  auto found = gSmallFiles.find(exchanges);
  if (found != gSmallFiles.end()) return found->second;
  if (gFolder.empty()) {
    char folder[] = "/tmp/brannock-bench-XXXXXX";
    if (mkdtemp(folder)) gFolder = folder;
  }
  const std::string path = gFolder + "/small-" + std::to_string(exchanges) + ".vst";
  std::fprintf(stderr, "making a recording of %d small exchanges...\n", exchanges);
  // Made in a child process, so that the memory the making takes is not
  // counted in the peaks of the programs this process starts.
  const pid_t maker = fork();
  if (maker != 0) {
    int status = 0;
    const bool made = maker > 0 && waitpid(maker, &status, 0) == maker && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return gSmallFiles[exchanges] = made ? path : std::string();
  }
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  bool ok = messages != nullptr;
  const char* classes[] = {"QueryProcessor", "ExpandProcessor", "CheckinProcessor"};
  for (int n = 1; ok && n <= exchanges; ++n) {
    VelOmyStreamHandler* pair[2];
    for (int side = 0; side < 2; ++side) {
      char name[64];
      std::snprintf(name, sizeof name, "%04d_%s_%s", n, classes[n % 3], side ? "Input" : "Output");
      pair[side] = messages->OpenStream(name, VEL_STG_READWRITE);
      const std::string bytes = SmallRecord(n, side == 1);
      if (!pair[side] || FAILED(pair[side]->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)))
        ok = false;
    }
    if (ok && FAILED(VelOmyStreamHandler::CommitStreams(pair, 2))) ok = false;
    for (VelOmyStreamHandler* s : pair)
      if (s) s->Release();
  }
  if (messages) messages->Release();
  root->Release();
  _exit(ok ? 0 : 1);
}

void BM_SmallExchanges(benchmark::State& state, const std::string& command) {
  const int exchanges = int(state.range(0));
  const char* max = std::getenv("BRANNOCK_BENCH_SMALL_MAX");
  if (max && std::atoi(max) > 0 && exchanges > std::atoi(max)) {
    state.SkipWithError("left out (BRANNOCK_BENCH_SMALL_MAX)");
    return;
  }
  const std::string file = SmallRecording(exchanges);
  if (file.empty()) {
    state.SkipWithError("cannot make the recording");
    return;
  }
  std::vector<std::string> argv = {kTool, command, file};
  if (command == "report") argv.insert(argv.end(), {"--force", "-o", gFolder + "/small.html"});
  SmallRun run;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run.peakMiB = bench::RunForPeakMiB(argv);
    if (run.peakMiB < 0) {
      state.SkipWithError((command + " failed").c_str());
      return;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * exchanges);
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["us_per_exchange"] = run.seconds * 1e6 / exchanges;
  gSmallRuns[command][exchanges] = run;
}

void PrintSmallExchanges() {
  if (gSmallRuns.empty()) return;
  std::printf("\n%-10s %12s %16s %12s\n", "small", "exchanges", "us / exchange", "peak MiB");
  for (const auto& [command, runs] : gSmallRuns)
    for (const auto& [exchanges, run] : runs)
      std::printf("%-10s %12d %16.2f %12.1f\n", command.c_str(), exchanges, run.seconds * 1e6 / exchanges, run.peakMiB);
  std::printf("goals: peak RSS under 64 MiB at every size; time per exchange flat\n");
}

}  // namespace

BENCHMARK_CAPTURE(BM_SmallExchanges, ls, std::string("ls"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SmallExchanges, stats, std::string("stats"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SmallExchanges, report, std::string("report"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  if (const char* tool = std::getenv("BRANNOCK_BENCH_TOOL")) kTool = tool;
  const char* given = std::getenv("BRANNOCK_BENCH_FILE");
  if (given) {
    gFile = given;
    if (!FileSize()) {
      std::fprintf(stderr, "cannot read the recording %s\n", given);
      return 1;
    }
  } else {
    std::fprintf(stderr, "making a recording of %d exchanges...\n", Exchanges());
    if (!Generate()) {
      std::fprintf(stderr, "cannot make the recording in %s\n", gFolder.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "%s: %.1f MiB\n", gFile.c_str(), double(gFileBytes) / (1 << 20));
  PlainRead();  // every run below starts from the page cache
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = gSeconds["plain read"];
  std::printf("\n%-26s %10s %12s %16s %10s\n", "", "MB/s", "peak MiB", "speed / plain", "");
  for (const char* name : {"plain read", "sqlite3 integrity_check", "brannock verify", "brannock export"}) {
    if (!gSeconds.count(name) || gSeconds[name] <= 0) continue;
    const double mbs = double(gFileBytes) / 1e6 / gSeconds[name];
    std::printf("%-26s %10.0f %12.1f %16.3f\n", name, mbs, gPeakMiB.count(name) ? gPeakMiB[name] : 0.0,
                floor / gSeconds[name]);
  }
  std::printf("goals: verify at least 0.5 of the plain read; peak RSS under 64 MiB\n");
  PrintSmallExchanges();
  if (given) {
    // the caller's file stays
  } else if (std::getenv("BRANNOCK_BENCH_KEEP")) {
    std::printf("kept %s\n", gFile.c_str());
  } else {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((gFile + suffix).c_str());
    for (const auto& [exchanges, path] : gSmallFiles)
      for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    unlink((gFolder + "/small.html").c_str());
    rmdir(gFolder.c_str());
  }
  return 0;
}
