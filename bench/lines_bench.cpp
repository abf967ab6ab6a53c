// Reading 64 MiB of short text lines: the line reader over a storage stream
// that holds them and the file input stream's ReadString over a file that
// holds them, next to std::getline on an std::ifstream of the same file (the
// best peer) and a memchr pass over the bytes in memory (the limit). Prints
// lines per second and the ratios to std::getline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "TessalineStreamFactory.h"
#include "VelOmyStreamHandler.h"
#include "VelOmyStreamLineReader.h"

namespace {

constexpr size_t kTotalBytes = size_t(64) << 20;

// The lines: random letters, 10 to 70 of them, then a line feed.
struct Corpus {
  Corpus() {
    std::mt19937 random(3);
    text.reserve(kTotalBytes + 80);
    while (text.size() < kTotalBytes) {
      size_t length = 10 + random() % 61;
      for (size_t k = 0; k < length; ++k) text += char('a' + random() % 26);
      text += '\n';
      ++lines;
    }
    char folder[] = "/tmp/brannock-lines-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    this->folder = folder;
    path = this->folder + "/lines.txt";
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) std::abort();
  }
  ~Corpus() {
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
  std::string text;
  size_t lines = 0;
  std::string folder;
  std::string path;
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

void Check(benchmark::State& state, size_t lines) {
  if (lines != TheCorpus().lines) state.SkipWithError("wrong number of lines");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheCorpus().text.size()));
}

void BM_LineReaderOverStorageStream(benchmark::State& state) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(TheCorpus().text);
  size_t lines = 0;
  for (auto _ : state) {
    handler->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
    VelOmyStreamLineReader reader(handler);
    VelUnicodeString line;
    lines = 0;
    while (reader.ReadLine(line) == S_OK) {
      benchmark::DoNotOptimize(line.GetUTF8().data());
      line.BuildFromUTF8(nullptr);  // empties the text, keeping its storage
      ++lines;
    }
  }
  handler->Release();
  Check(state, lines);
}

void BM_FileReadString(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    VelIComSidlInputStream_var in =
        TessalineStreamFactory::CreateInputStreamFromFile(VelUnicodeString(TheCorpus().path));
    if (in->BeginStream() != S_OK) state.SkipWithError("cannot open");
    VelUnicodeString line;
    lines = 0;
    while (in->ReadString(line) == S_OK) {
      benchmark::DoNotOptimize(line.GetUTF8().data());
      ++lines;
    }
    in->EndStream();
  }
  Check(state, lines);
}

void BM_StdGetline(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    std::ifstream in(TheCorpus().path, std::ios::binary);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  Check(state, lines);
}

void BM_MemchrInMemory(benchmark::State& state) {
  const std::string& text = TheCorpus().text;
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!feed) break;
      benchmark::DoNotOptimize(feed);
      p = feed + 1;
      ++lines;
    }
  }
  Check(state, lines);
}

BENCHMARK(BM_LineReaderOverStorageStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReadString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrInMemory)->Unit(benchmark::kMillisecond);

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
  benchmark::Initialize(&argc, argv);
  TheCorpus();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time = [&](const char* name) {
    auto found = reporter.times.find(name);
    return found == reporter.times.end() ? 0.0 : found->second;
  };
  double peer = time("BM_StdGetline");
  double lines = double(TheCorpus().lines);
  std::printf("\n%zu lines, %zu bytes\n", TheCorpus().lines, TheCorpus().text.size());
  for (const char* name : {"BM_LineReaderOverStorageStream", "BM_FileReadString", "BM_StdGetline",
                           "BM_MemchrInMemory"}) {
    double t = time(name);  // milliseconds per pass
    if (t <= 0 || peer <= 0) continue;
    std::printf("%-32s %8.2f Mlines/s   %.2fx the time of std::getline\n", name,
                lines / (t / 1000.0) / 1e6, t / peer);
  }
  benchmark::Shutdown();
  return 0;
}
