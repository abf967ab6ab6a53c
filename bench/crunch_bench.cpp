// What the crunch analysis costs on the recording path: a query (a kind 2
// session header of five strings, then 64 KiB of query text in 16 binaries)
// written through the crunch stream into a typed storage output stream over
// memory, next to the same items written straight into that typed stream,
// and next to a plain copy of the query text (the physical limit).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <map>
#include <string>
#include <vector>

#include "VelOmyOutputStreamWithCrunch.h"
#include "VelOmyStreamHandler.h"

#if __has_include("VelOmyOutputStreamTraceAsEndianSafeStream.h")
#include "TessalineStreamFactory.h"
#define BRANNOCK_BENCH_TYPED_TARGET "VelOmyOutputStreamTraceAsEndianSafeStream"
#else
#include "VelWOmxBinaryStream.h"
#define BRANNOCK_BENCH_TYPED_TARGET "local typed-record writer"
#endif

namespace {

constexpr int kBinaries = 16;
constexpr int kBinarySize = 4096;  // 16 x 4 KiB = 64 KiB of query text

#if !__has_include("VelOmyOutputStreamTraceAsEndianSafeStream.h")
// Stands in for the library's typed storage output stream while it is not
// in this tree: the same record (byte-order mark, tag byte and payload per
// item, end tag 5) written through the binary stream into the handler.
class LocalTypedRecordWriter : public VelIComSidlOutputStream {
 public:
  explicit LocalTypedRecordWriter(VelOmyStreamHandler* handler)
      : _handler(handler), _binary(handler->GetStream()) {
    _handler->AddRef();
    _binary.Seek(OMX_SEEK_BEG, 0);
  }
  ~LocalTypedRecordWriter() override { _handler->Release(); }

  HRESULT BeginStream() override { return _binary.WriteEndian(); }
  HRESULT WriteDouble(double value) override {
    if (FAILED(Tag(1))) return _binary;
    return _binary.WriteCType(&value, 8);
  }
  HRESULT WriteInt(int value) override {
    if (FAILED(Tag(2))) return _binary;
    return _binary.WriteCType(&value, 4);
  }
  HRESULT WriteString(const VelUnicodeString& value) override {
    if (FAILED(Tag(3))) return _binary;
    return _binary.WriteString(value, 0);
  }
  HRESULT WriteBinary(const char* data, int length) override {
    if (length < 0 || FAILED(Tag(4))) return E_FAIL;
    if (FAILED(_binary.WriteCType(&length, 4))) return _binary;
    return _binary.WriteBytes(data, size_t(length));
  }
  HRESULT EndStream() override { return Tag(5); }

 private:
  HRESULT Tag(unsigned char tag) { return _binary.WriteBytes(&tag, 1); }

  VelOmyStreamHandler* _handler;
  VelOmsStreamHelper _binary;
};
#endif

// A typed storage output stream over `handler`.
VelIComSidlOutputStream_var MakeTypedOutput(VelOmyStreamHandler* handler) {
#if __has_include("VelOmyOutputStreamTraceAsEndianSafeStream.h")
  return TessalineStreamFactory::CreateOutputStreamToVelStream(handler);
#else
  LocalTypedRecordWriter* writer = new LocalTypedRecordWriter(handler);
  VelIComSidlOutputStream_var result(writer);
  writer->Release();
  return result;
#endif
}

const std::string& QueryText() {
  static const std::string text = [] {
    std::string t(size_t(kBinaries) * kBinarySize, ' ');
    for (size_t i = 0; i < t.size(); ++i) t[i] = char('a' + i % 26);
    return t;
  }();
  return text;
}

// Writes the query; answers false when an item is refused.
bool WriteQuery(VelIComSidlOutputStream* stream) {
  static const VelUnicodeString header[] = {"session=4711", "user=dupont", "scrKey=1234",
                                            "scrVersion=2", "locale=fr_FR"};
  const std::string& text = QueryText();
  bool ok = SUCCEEDED(stream->BeginStream()) && SUCCEEDED(stream->WriteInt(2)) &&
            SUCCEEDED(stream->WriteInt(1));
  for (const VelUnicodeString& s : header) ok = ok && SUCCEEDED(stream->WriteString(s));
  for (int i = 0; i < kBinaries; ++i)
    ok = ok && SUCCEEDED(stream->WriteBinary(text.data() + size_t(i) * kBinarySize, kBinarySize));
  return ok && SUCCEEDED(stream->EndStream());
}

void BM_TypedDirect(benchmark::State& state) {
  for (auto _ : state) {
    VelOmyStreamHandler* handler = new VelOmyStreamHandler();
    {
      VelIComSidlOutputStream_var typed = MakeTypedOutput(handler);
      if (!WriteQuery(typed.GetPointer())) state.SkipWithError("typed write refused");
    }
    benchmark::DoNotOptimize(handler->GetStream()->Size());
    handler->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(QueryText().size()));
}
BENCHMARK(BM_TypedDirect);

void BM_CrunchIntoTyped(benchmark::State& state) {
  for (auto _ : state) {
    VelOmyStreamHandler* handler = new VelOmyStreamHandler();
    {
      VelIComSidlOutputStream_var typed = MakeTypedOutput(handler);
      VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch(typed.GetPointer());
      if (!WriteQuery(crunch)) state.SkipWithError("crunch write refused");
      crunch->Release();
    }
    benchmark::DoNotOptimize(handler->GetStream()->Size());
    handler->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(QueryText().size()));
}
BENCHMARK(BM_CrunchIntoTyped);

// The physical limit: the query text copied once. The destination stands
// half a page off the source's page offset: on some processors a copy
// between addresses of the same page offset runs many times slower.
void BM_MemcpyQueryText(benchmark::State& state) {
  const std::string& text = QueryText();
  std::vector<char> memory(text.size() + 8192);
  char* copy = memory.data() + 4096;
  copy +=
      (reinterpret_cast<uintptr_t>(text.data()) + 2048 - reinterpret_cast<uintptr_t>(copy)) % 4096;
  for (auto _ : state) {
    std::memcpy(copy, text.data(), text.size());
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MemcpyQueryText);

// Keeps the time per iteration of each run so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median of each stands for it.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const char* name) const {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times;
};

void PrintRatios(const char* allocator, const RatioReporter& reporter) {
  double direct = reporter.Time("BM_TypedDirect"), crunch = reporter.Time("BM_CrunchIntoTyped"),
         copy = reporter.Time("BM_MemcpyQueryText");
  std::printf("[%s] typed target: %s\n", allocator, BRANNOCK_BENCH_TYPED_TARGET);
  if (direct > 0 && crunch > 0)
    std::printf("[%s] crunch / direct: %.2fx (goal: within 1.2x)\n", allocator, crunch / direct);
  if (copy > 0 && direct > 0)
    std::printf("[%s] direct / memcpy: %.2fx\n", allocator, direct / copy);
  if (copy > 0 && crunch > 0)
    std::printf("[%s] crunch / memcpy: %.2fx\n", allocator, crunch / copy);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  RatioReporter plain;
  benchmark::RunSpecifiedBenchmarks(&plain);
  PrintRatios("default allocator", plain);

#ifdef __GLIBC__
  // Each iteration frees all it made; with glibc's default thresholds the
  // crunch path's larger peak makes the heap be trimmed and mapped afresh at
  // every iteration, so that page faults weigh more than the streams. Run
  // again with the heap kept, to show what the streams themselves cost.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  RatioReporter warm;
  benchmark::RunSpecifiedBenchmarks(&warm);
  PrintRatios("heap kept", warm);
#endif
  benchmark::Shutdown();
  return 0;
}
