// Writing audit log lines: a record built and appended by the audit log
// manager (one write per line), next to a plain stdio logger (fprintf and
// fflush of the same line, the usual peer) and one write(2) of a ready line
// to a descriptor opened for appending (the limit: one system call a line).
// Prints lines per second and the ratios to the limit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "VelListValVelUnicodeString.h"
#include "VelOmyAuditLogMgt.h"
#include "VelOmyLogInfos.h"

namespace {

constexpr int64_t kLines = 200000;  // per benchmark: bounds the files' size

std::string& Folder() {
  static std::string folder;
  return folder;
}

VelListValVelUnicodeString Items() {
  VelListValVelUnicodeString items;
  const char* pairs[] = {"Url", "http://server:8080/query", "Bytes", "16384", "Ms", "12.5", "PLMCommandEnd", "4"};
  for (const char* item : pairs) items.Append(VelUnicodeString(item));
  return items;
}

const std::string& ReadyLine() {
  static const std::string line =
      "Time=03.14.2024-02:05:09 PM;Time_t=1710421509.004200;Operation=Query;Url=http://server:8080/query;"
      "Bytes=16384;Ms=12.5;PLMCommandEnd=4\n";
  return line;
}

void BM_AuditLogMgtAddLogInfo(benchmark::State& state) {
  VelOmyAuditLogMgt manager;
  if (!manager.HasFile()) state.SkipWithError("no audit file");
  VelListValVelUnicodeString items = Items();
  for (auto _ : state) {
    VelOmyLogInfos infos("Perfo", "Query", items, nullptr);
    manager.AddLogInfo(infos);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StdioFprintfFlush(benchmark::State& state) {
  FILE* file = std::fopen((Folder() + "/stdio.log").c_str(), "a");
  if (!file) state.SkipWithError("cannot open");
  for (auto _ : state) {
    std::fprintf(file, "Time=%s;Time_t=%ld.%.6ld;Operation=%s;Url=%s;Bytes=%s;Ms=%s;PLMCommandEnd=%s\n",
                 "03.14.2024-02:05:09 PM", 1710421509L, 4200L, "Query", "http://server:8080/query", "16384",
                 "12.5", "4");
    std::fflush(file);
  }
  if (file) std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteReadyLine(benchmark::State& state) {
  const int fd = open((Folder() + "/write.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) state.SkipWithError("cannot open");
  const std::string& line = ReadyLine();
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
  if (fd >= 0) close(fd);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AuditLogMgtAddLogInfo)->Iterations(kLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdioFprintfFlush)->Iterations(kLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteReadyLine)->Iterations(kLines)->Unit(benchmark::kMicrosecond);

// The console report, keeping the time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/brannock-audit-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  Folder() = folder;
  // Before the first manager: the audit file of this process goes here.
  setenv("VelTemp", folder, 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time = [&](const char* name) {
    auto found = reporter.times.find(name);
    return found == reporter.times.end() ? 0.0 : found->second;
  };
  const double floor = time("BM_WriteReadyLine/iterations:200000");
  for (const char* name : {"BM_AuditLogMgtAddLogInfo/iterations:200000", "BM_StdioFprintfFlush/iterations:200000",
                           "BM_WriteReadyLine/iterations:200000"}) {
    const double t = time(name);  // microseconds per line
    if (t <= 0 || floor <= 0) continue;
    std::printf("%-44s %8.3f Mlines/s   %.2fx the time of one write(2)\n", name, 1.0 / t, t / floor);
  }
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return 0;
}
