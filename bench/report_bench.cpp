// brannock report over a long session: a generated recording of 100,000
// small exchanges (the report's weight is the number of exchanges, not
// their bytes), written as a page by the program a user runs, side by side
// with `brannock stats` over the same file (the best peer: it reads every
// record once through the same reading layer and writes a few lines) and a
// plain read of the file (the floor of any reader). Each reports its time,
// the peak resident memory of its process, and, for the report, the size
// of the page per exchange; the summary prints the ratios to the peer and
// to the plain read.
//
// BRANNOCK_BENCH_EXCHANGES changes the number of exchanges. Everything is
// made in a temporary folder and removed at the end (kept with
// BRANNOCK_BENCH_KEEP).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VelOmyStorageHandler.h"
#include "BenchSupport.h"

namespace {

std::string gFolder, gFile, gPage, gTool;
uint64_t gFileBytes = 0;
std::map<std::string, double> gSeconds, gPeakMiB;

int Exchanges() {
  const char* text = std::getenv("BRANNOCK_BENCH_EXCHANGES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 100000;
}

uint64_t FileSize(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 ? uint64_t(s.st_size) : 0;
}

// The brannock program beside this one.
std::string ToolBeside() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "brannock";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "brannock";
}

// A query or an answer as a writer of this machine leaves it: a session
// header with a key, a text and a binary of a few hundred bytes.
std::string Record(int n, bool answer) {
  std::string r = "L";
  auto i32 = [&r](int32_t v) { r += '\x02', r.append(reinterpret_cast<const char*>(&v), 4); };
  auto str = [&r](const std::string& s) {
    r += '\x03';
    const uint16_t count = uint16_t(s.size());
    r.append(reinterpret_cast<const char*>(&count), 2);
    r += s;
  };
  i32(1), i32(2);
  str("user=alice");
  str("scrKey=" + std::to_string(4711 + n));
  str((answer ? "ROWS OF " : "SELECT * FROM part WHERE id = ") + std::to_string(n));
  const int32_t size = 100 + (n * 37) % 700;
  r += '\x04', r.append(reinterpret_cast<const char*>(&size), 4);
  for (int k = 0; k < size; ++k) r += char('a' + (n + k) % 26);
  return r + '\x05';
}

bool Generate() {
  char folder[] = "/tmp/brannock-report-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  gFolder = folder;
  gFile = gFolder + "/long.vst";
  gPage = gFolder + "/long.html";
  static const char* classes[] = {"QueryProcessor", "ExpandProcessor", "SaveProcessor", "LockProcessor"};
  const bool ok = bench::WriteRecording(gFile, Exchanges(),
                                        {classes, classes + sizeof classes / sizeof classes[0]}, Record);
  gFileBytes = FileSize(gFile);
  return ok;
}

void PlainRead() { bench::ReadWholeFile(gFile); }

void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv) {
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (argv.empty()) {
      PlainRead();
    } else if ((peak = bench::RunForPeakMiB(argv)) < 0) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Exchanges());
  if (!argv.empty()) state.counters["peak_MiB"] = gPeakMiB[name] = peak;
}

void BM_PlainRead(benchmark::State& state) { Measure(state, "plain read", {}); }
void BM_Stats(benchmark::State& state) { Measure(state, "brannock stats", {gTool, "stats", gFile}); }
void BM_Report(benchmark::State& state) {
  Measure(state, "brannock report", {gTool, "report", "--force", gFile, "-o", gPage});
  state.counters["page_bytes_per_exchange"] = double(FileSize(gPage)) / Exchanges();
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  gTool = ToolBeside();
  std::fprintf(stderr, "making a recording of %d exchanges...\n", Exchanges());
  if (!Generate()) {
    std::fprintf(stderr, "cannot make the recording in %s\n", gFolder.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %.1f MiB\n", gFile.c_str(), double(gFileBytes) / (1 << 20));
  PlainRead();  // every run below starts from the page cache
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = gSeconds["plain read"], peer = gSeconds["brannock stats"];
  std::printf("\n%-18s %10s %12s %14s %14s\n", "", "seconds", "peak MiB", "time / stats", "time / plain");
  for (const char* name : {"plain read", "brannock stats", "brannock report"}) {
    if (!gSeconds.count(name) || gSeconds[name] <= 0) continue;
    std::printf("%-18s %10.3f %12.1f %14.2f %14.1f\n", name, gSeconds[name],
                gPeakMiB.count(name) ? gPeakMiB[name] : 0.0, peer > 0 ? gSeconds[name] / peer : 0.0,
                floor > 0 ? gSeconds[name] / floor : 0.0);
  }
  if (gPeakMiB.count("brannock report") && gPeakMiB.count("brannock stats"))
    std::printf("report peak RSS / stats peak RSS: %.2f; page %.1f MiB\n",
                gPeakMiB["brannock report"] / gPeakMiB["brannock stats"], double(FileSize(gPage)) / (1 << 20));
  if (std::getenv("BRANNOCK_BENCH_KEEP")) {
    std::printf("kept %s and %s\n", gFile.c_str(), gPage.c_str());
  } else {
    for (const std::string& path : {gFile, gFile + "-wal", gFile + "-shm", gPage}) unlink(path.c_str());
    rmdir(gFolder.c_str());
  }
  return 0;
}
