// What several benchmark programs share: a reporter that keeps each
// benchmark's rate for the ratios printed after the run, running a program
// for its peak memory, a plain read of a file (the floor of the tools'
// benchmarks), and connection parameters held as texts.
#ifndef BenchSupport_h
#define BenchSupport_h

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VelHashDico.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyStreamHandler.h"

namespace bench {

// Keeps the value of one counter ("items_per_second", "bytes_per_second")
// of each benchmark, by benchmark name.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  explicit RateReporter(std::string counter) : _counter(std::move(counter)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto found = run.counters.find(_counter);
      if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
    }
  }
  std::map<std::string, double> rates;

 private:
  std::string _counter;
};

// Runs `argv` (a path, or a name found on PATH) with standard output to
// /dev/null; its peak resident memory in MiB, or a negative value when it
// did not exit with `expected`.
inline double RunForPeakMiB(const std::vector<std::string>& argv, int expected = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) return -1;
  return double(usage.ru_maxrss) / 1024.0;
}

// Reads the whole file in 1 MiB pieces.
inline void ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  uint64_t sum = 0;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) sum += uint64_t(buffer[size_t(n) - 1]);
  close(fd);
  benchmark::DoNotOptimize(sum);
}

// Connection parameters: the dictionary points into texts that live as
// long as it.
class Parameters {
 public:
  void Set(const char* key, std::string value) {
    _values[key] = std::move(value);
    _dico.Insert(key, const_cast<char*>(_values[key].c_str()));
  }
  VelHashDico* Get() { return &_dico; }

 private:
  std::map<std::string, std::string> _values;
  VelHashDico _dico;
};

// Makes the recording `path` of `exchanges` exchanges: exchange n of the
// processor class classes[n % classes.size()], each side's typed record made
// by `record(n, answer)`, both sides stored in one commit, as the recorder
// stores them. False when a stream cannot be made or stored.
inline bool WriteRecording(const std::string& path, int exchanges,
                           const std::vector<const char*>& classes,
                           const std::function<std::string(int n, bool answer)>& record) {
  VelOmyStorageHandler* root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
  VelOmyStorageHandler* messages =
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  bool ok = messages != nullptr && !classes.empty();
  for (int n = 1; ok && n <= exchanges; ++n) {
    VelOmyStreamHandler* pair[2] = {nullptr, nullptr};
    for (int side = 0; side < 2; ++side) {
      char name[64];
      std::snprintf(name, sizeof name, "%04d_%s_%s", n, classes[size_t(n) % classes.size()],
                    side ? "Input" : "Output");
      pair[side] = messages->OpenStream(name, VEL_STG_READWRITE);
      const std::string bytes = record(n, side == 1);
      if (!pair[side] ||
          FAILED(pair[side]->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)))
        ok = false;
    }
    if (ok && FAILED(VelOmyStreamHandler::CommitStreams(pair, 2))) ok = false;
    for (VelOmyStreamHandler* s : pair)
      if (s) s->Release();
  }
  if (messages) messages->Release();
  root->Release();
  return ok;
}

}  // namespace bench

#endif
