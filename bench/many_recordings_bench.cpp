// brannock over many recordings at once: `stats` and `grep` over 1,000
// recordings of 1,000 small exchanges each, with one job and with one job
// per core, side by side with `cat` of the same files to /dev/null (the
// floor: every byte read once) in the same run. Each reports MB/s of the
// files and the peak resident memory of its largest process (the tool and
// each of its workers); the summary prints the speed next to cat's and the
// per-core scaling of the runs with 8 jobs and with every core.
//
// --recordings=N and --exchanges=M (or BRANNOCK_BENCH_RECORDINGS and
// BRANNOCK_BENCH_EXCHANGES) make it smaller. One recording is made and
// copied; everything is removed at the end (kept with BRANNOCK_BENCH_KEEP).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string gFolder, gRecordings;
std::vector<std::string> gFiles;
uint64_t gBytes = 0;
int gCount = 1000, gExchanges = 1000;
unsigned gCores = 1;
std::map<std::string, double> gSeconds, gPeakMiB;
const std::string kTool = std::string(BRANNOCK_BIN_DIR) + "/brannock";

int Setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// A small record: a session header, then one text.
std::string Record(int n, bool answer) {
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
  char text[64];
  std::snprintf(text, sizeof text, answer ? "rows of part %05d" : "SELECT name FROM part WHERE id = %05d", n);
  str(text);
  return r + '\x05';
}

bool MakeOne(const std::string& path) {
  return bench::WriteRecording(path, gExchanges, {"QueryProcessor", "ExpandProcessor", "CheckinProcessor"},
                               Record);
}

bool Copy(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  struct stat st;
  bool ok = in >= 0 && out >= 0 && fstat(in, &st) == 0;
  off_t at = 0;
  while (ok && at < st.st_size) ok = sendfile(out, in, &at, size_t(st.st_size - at)) > 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

bool Generate() {
  char folder[] = "/tmp/brannock-many-XXXXXX";
  if (!mkdtemp(folder)) return false;
  gFolder = folder;
  gRecordings = gFolder + "/recordings";
  if (mkdir(gRecordings.c_str(), 0755) != 0) return false;
  const std::string first = gRecordings + "/r0000.vst";
  if (!MakeOne(first)) return false;
  for (int i = 0; i < gCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/r%04d.vst", i);
    const std::string path = gRecordings + name;
    if (i > 0 && !Copy(first, path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    gBytes += uint64_t(st.st_size);
    gFiles.push_back(path);
  }
  return true;
}

void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv, int expected) {
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    peak = bench::RunForPeakMiB(argv, expected);
    if (peak < 0) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * gBytes));
  state.counters["peak_MiB"] = peak;
  gPeakMiB[name] = peak;
}

std::vector<std::string> Cat() {
  std::vector<std::string> argv = {"cat"};
  argv.insert(argv.end(), gFiles.begin(), gFiles.end());
  return argv;
}

// A text of one exchange in each recording: grep reads everything and prints little.
std::string gPattern;

void BM_Cat(benchmark::State& state) { Measure(state, "cat", Cat(), 0); }
void BM_StatsOneJob(benchmark::State& state) {
  Measure(state, "stats -j 1", {kTool, "stats", "-j", "1", gRecordings}, 0);
}
void BM_StatsAllCores(benchmark::State& state) {
  Measure(state, "stats -j all", {kTool, "stats", "-j", std::to_string(gCores), gRecordings}, 0);
}
void BM_StatsEightJobs(benchmark::State& state) {
  Measure(state, "stats -j 8", {kTool, "stats", "-j", std::to_string(std::min(8u, gCores)), gRecordings}, 0);
}
void BM_GrepOneJob(benchmark::State& state) {
  Measure(state, "grep -j 1", {kTool, "grep", "-c", "-j", "1", gPattern, gRecordings}, 0);
}
void BM_GrepAllCores(benchmark::State& state) {
  Measure(state, "grep -j all", {kTool, "grep", "-c", "-j", std::to_string(gCores), gPattern, gRecordings}, 0);
}

}  // namespace

BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StatsOneJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_StatsEightJobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_StatsAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GrepOneJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GrepAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  gCount = Setting("BRANNOCK_BENCH_RECORDINGS", 1000);
  gExchanges = Setting("BRANNOCK_BENCH_EXCHANGES", 1000);
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--recordings=", 13) == 0) gCount = std::max(1, std::atoi(argv[i] + 13));
    else if (std::strncmp(argv[i], "--exchanges=", 12) == 0) gExchanges = std::max(1, std::atoi(argv[i] + 12));
    else rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "WHERE id = %05d", (gExchanges + 1) / 2);
  gPattern = pattern;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) gCores = unsigned(CPU_COUNT(&set));
  std::fprintf(stderr, "making %d recordings of %d exchanges...\n", gCount, gExchanges);
  if (!Generate()) {
    std::fprintf(stderr, "cannot make the recordings in %s\n", gFolder.c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu files, %.1f MiB, %u cores\n", gFiles.size(), double(gBytes) / (1 << 20), gCores);
  bench::RunForPeakMiB(Cat());  // every run below starts from the page cache
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = gSeconds["cat"];
  std::printf("\n%-14s %10s %10s %12s %14s\n", "", "MB/s", "peak MiB", "speed / cat", "per-core");
  for (const char* name : {"cat", "stats -j 1", "stats -j 8", "stats -j all", "grep -j 1", "grep -j all"}) {
    if (!gSeconds.count(name) || gSeconds[name] <= 0) continue;
    const std::string n = name;
    std::string scaling = "";
    const unsigned jobs = n.find("all") != std::string::npos ? gCores : n.find("-j 8") != std::string::npos ? std::min(8u, gCores) : 0;
    if (jobs) {
      const std::string one = n.substr(0, n.find(' ')) + " -j 1";
      if (gSeconds.count(one)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", gSeconds[one] / gSeconds[name] / jobs);
        scaling = text;
      }
    }
    std::printf("%-14s %10.0f %10.1f %12.3f %14s\n", name, double(gBytes) / 1e6 / gSeconds[name], gPeakMiB[name],
                floor / gSeconds[name], scaling.c_str());
  }
  std::printf("goals: every core at least 0.5 of cat's speed; per-core scaling at least 0.8 up to 8 cores; "
              "peak RSS under 64 MiB whatever the number of files\n");
  if (std::getenv("BRANNOCK_BENCH_KEEP")) {
    std::printf("kept %s\n", gRecordings.c_str());
  } else {
    for (const std::string& f : gFiles) unlink(f.c_str());
    rmdir(gRecordings.c_str());
    rmdir(gFolder.c_str());
  }
  return 0;
}
