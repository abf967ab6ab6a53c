// The brannock tool over large recordings, each command run as the program a
// user runs, side by side with a plain read of the same file (its bytes read
// once, the floor of any reader) and SQLite's own `PRAGMA integrity_check`
// (the sqlite3 program):
//
// - "large": about 1 GiB of 100,000 exchanges, a query and an answer of about
//   5 KiB each: verify, export;
// - "cut": the first 60% of "large", as an interrupted copy leaves it:
//   salvage (reading its pages, writing what it finds into a new recording);
// - "small": 100,000 small exchanges (about 100 bytes a side): verify.
//
// Each reports MB/s of its file and the peak resident memory of its process;
// the summary prints the ratios to the plain read of the same file, and the
// goals. `--exchanges=N` and `--small=N` choose other sizes (the
// environment's BRANNOCK_BENCH_EXCHANGES too). The files are made in a
// temporary folder and removed at the end (kept with BRANNOCK_BENCH_KEEP).
// BRANNOCK_BENCH_FILE measures a recording made before as "large",
// BRANNOCK_BENCH_TOOL another build of the brannock program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VelOmyStorageHandler.h"

namespace {

struct File {
  std::string path;
  uint64_t bytes = 0;
};

std::string gFolder;
std::map<std::string, File> gFiles;                   // "large", "cut", "small"
std::map<std::string, double> gSeconds, gPeakMiB;     // by "file: what"
int gExchanges = 100000, gSmall = 100000;

// A record as a writer of this machine leaves it: a session header, then
// `blocks` binaries of `block` bytes.
std::string Record(int n, int blocks, int block) {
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
    r += '\x04', i32(block);
    for (int k = 0; k < block; ++k) r += char('A' + (n + b + k) % 26);
  }
  r += '\x02', i32(n);
  return r + '\x05';
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool Generate(const std::string& path, int exchanges, int blocks, int block) {
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages = root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  bool ok = messages != nullptr;
  for (int n = 1; ok && n <= exchanges; ++n) {
    char name[64];
    VelOmyStreamHandler* pair[2];
    for (int side = 0; side < 2; ++side) {
      std::snprintf(name, sizeof name, "%04d_QueryProcessor_%s", n, side ? "Input" : "Output");
      pair[side] = messages->OpenStream(name, VEL_STG_READWRITE);
      const std::string bytes = Record(n, blocks, block);
      if (!pair[side] || FAILED(pair[side]->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)))
        ok = false;
    }
    if (ok && FAILED(VelOmyStreamHandler::CommitStreams(pair, 2))) ok = false;
    for (VelOmyStreamHandler* s : pair)
      if (s) s->Release();
  }
  if (messages) messages->Release();
  root->Release();
  return ok && FileSize(path) > 0;
}

// The first `share` of `from`, as a copy cut short leaves it.
bool Cut(const std::string& from, const std::string& to, double share) {
  const int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  uint64_t left = uint64_t(double(FileSize(from)) * share);
  std::vector<char> buffer(1 << 20);
  bool ok = in >= 0 && out >= 0;
  while (ok && left > 0) {
    const ssize_t n = read(in, buffer.data(), std::min<uint64_t>(left, buffer.size()));
    ok = n > 0 && write(out, buffer.data(), size_t(n)) == n;
    left -= ok ? uint64_t(n) : 0;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

std::string kTool = std::string(BRANNOCK_BIN_DIR) + "/brannock";

// Runs `argv` (none: the plain read) over the file `which`, `expected` its exit status.
void Measure(benchmark::State& state, const std::string& which, const std::string& what,
             const std::vector<std::string>& argv, int expected = 0) {
  const File& file = gFiles[which];
  double peak = 0;
  for (auto _ : state) {
    unlink((gFolder + "/salvaged.vst").c_str());
    const auto start = std::chrono::steady_clock::now();
    if (argv.empty()) {
      bench::ReadWholeFile(file.path);
    } else {
      peak = bench::RunForPeakMiB(argv, expected);
      if (peak < 0) {
        state.SkipWithError((argv[0] + " " + argv[1] + " failed").c_str());
        return;
      }
    }
    gSeconds[which + ": " + what] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  unlink((gFolder + "/salvaged.vst").c_str());
  state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
  if (!argv.empty()) {
    state.counters["peak_MiB"] = peak;
    gPeakMiB[which + ": " + what] = peak;
  }
}

void Register() {
  const auto add = [](const std::string& name, int iterations, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
  };
  for (const char* which : {"large", "cut", "small"}) {
    if (!gFiles.count(which)) continue;
    const std::string w = which, path = gFiles[w].path;
    add(w + "/plain_read", 2, [w](benchmark::State& s) { Measure(s, w, "plain read", {}); });
    if (w != "cut")
      add(w + "/integrity_check", 1, [w, path](benchmark::State& s) {
        Measure(s, w, "sqlite3 integrity_check", {"sqlite3", "-readonly", path, "PRAGMA integrity_check"});
      });
    if (w != "cut")
      add(w + "/verify", 1, [w, path](benchmark::State& s) { Measure(s, w, "brannock verify", {kTool, "verify", path}); });
    if (w == "large")
      add(w + "/export", 1, [w, path](benchmark::State& s) { Measure(s, w, "brannock export", {kTool, "export", path}); });
    if (w == "cut")
      add(w + "/salvage", 1, [w, path](benchmark::State& s) {
        Measure(s, w, "brannock salvage", {kTool, "salvage", path, gFolder + "/salvaged.vst"}, 1);
      });
  }
}

// Takes --exchanges=N and --small=N out of the arguments.
void Arguments(int* argc, char** argv) {
  if (const char* text = std::getenv("BRANNOCK_BENCH_EXCHANGES"))
    if (std::atoi(text) > 0) gExchanges = std::atoi(text);
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--exchanges=", 12) == 0 && std::atoi(argv[i] + 12) > 0)
      gExchanges = std::atoi(argv[i] + 12);
    else if (std::strncmp(argv[i], "--small=", 8) == 0 && std::atoi(argv[i] + 8) > 0)
      gSmall = std::atoi(argv[i] + 8);
    else
      argv[kept++] = argv[i];
  }
  *argc = kept;
}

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
  const bool ok = bench::WriteRecording(
      path, exchanges, {"QueryProcessor", "ExpandProcessor", "CheckinProcessor"}, SmallRecord);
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
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  std::printf("goals: peak RSS under 64 MiB at every size; time per exchange flat\n"
              "(a program's peak counts the resident pages of this one when it starts it; this one's own peak: "
              "%.1f MiB; /usr/bin/time gives a program's alone)\n",
              double(self.ru_maxrss) / 1024.0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SmallExchanges, ls, std::string("ls"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SmallExchanges, stats, std::string("stats"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SmallExchanges, report, std::string("report"))
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
int main(int argc, char** argv) {
  Arguments(&argc, argv);
  if (const char* tool = std::getenv("BRANNOCK_BENCH_TOOL")) kTool = tool;
  char folder[] = "/tmp/brannock-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gFolder = folder;
  const char* given = std::getenv("BRANNOCK_BENCH_FILE");
  const std::string large = given ? given : gFolder + "/large.vst";
  if (!given) {
    std::fprintf(stderr, "making a recording of %d exchanges of 5 KiB...\n", gExchanges);
    if (!Generate(large, gExchanges, 5, 1024)) {
      std::fprintf(stderr, "cannot make %s\n", large.c_str());
      return 1;
    }
  }
  gFiles["large"] = {large, FileSize(large)};
  if (gFiles["large"].bytes == 0) {
    std::fprintf(stderr, "cannot read the recording %s\n", large.c_str());
    return 1;
  }
  const std::string cut = gFolder + "/cut.vst";
  if (Cut(large, cut, 0.6)) gFiles["cut"] = {cut, FileSize(cut)};
  const std::string small = gFolder + "/small.vst";
  std::fprintf(stderr, "making a recording of %d small exchanges...\n", gSmall);
  if (Generate(small, gSmall, 1, 40)) gFiles["small"] = {small, FileSize(small)};
  for (const auto& [which, file] : gFiles) {
    std::fprintf(stderr, "%s: %s, %.1f MiB\n", which.c_str(), file.path.c_str(), double(file.bytes) / (1 << 20));
    bench::ReadWholeFile(file.path);  // every run below starts from the page cache
  }
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-34s %10s %12s %16s\n", "", "MB/s", "peak MiB", "speed / plain");
  for (const char* which : {"large", "cut", "small"}) {
    const std::string floor = std::string(which) + ": plain read";
    if (!gSeconds.count(floor)) continue;
    for (const char* what : {"plain read", "sqlite3 integrity_check", "brannock verify", "brannock export",
                             "brannock salvage"}) {
      const std::string name = std::string(which) + ": " + what;
      if (!gSeconds.count(name) || gSeconds[name] <= 0) continue;
      const double mbs = double(gFiles[which].bytes) / 1e6 / gSeconds[name];
      std::printf("%-34s %10.0f %12.1f %16.3f\n", name.c_str(), mbs, gPeakMiB.count(name) ? gPeakMiB[name] : 0.0,
                  gSeconds[floor] / gSeconds[name]);
    }
  }
  std::printf(
      "goals: verify at least 0.5 of the plain read on large, 0.25 on small; salvage of cut at least 0.25 of the "
      "plain read; peak RSS under 64 MiB\n");
  PrintSmallExchanges();
  if (std::getenv("BRANNOCK_BENCH_KEEP")) {
    std::printf("kept %s\n", gFolder.c_str());
  } else {
    for (const auto& [which, file] : gFiles)
      if (!(given && which == "large"))
        for (const char* suffix : {"", "-wal", "-shm"}) unlink((file.path + suffix).c_str());
    for (const auto& [exchanges, path] : gSmallFiles)
      for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    unlink((gFolder + "/small.html").c_str());
    rmdir(gFolder.c_str());
  }
  return 0;
}
