// What a live-tube message costs to hold and to read: a record of a million
// empty items (the worst case for a per-item representation) and a record of
// one large binary, walked in place by the record reader (as the answer
// stream and the server do), decoded into a list of item objects (the peer:
// how messages were held before), and copied with memcpy (the floor). Then
// whole TCP exchanges of both records through the server program. Each
// result carries the bytes held at its peak per byte of the record.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelComSidlRecordReader.h"
#include "VelComSidlServerProcess.h"

// --- bytes held, counted by the program's own allocation functions ---

namespace {
std::atomic<size_t> gHeld{0}, gPeak{0};
// Out of line, so the compiler sees no free() of what operator new gave.
__attribute__((noinline)) void* Take(size_t size) { return std::malloc(size ? size : 1); }
__attribute__((noinline)) void Give(void* p) { std::free(p); }
}  // namespace

void* operator new(size_t size) {
  void* p = Take(size);
  if (!p) throw std::bad_alloc();
  const size_t held = gHeld += malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gHeld -= malloc_usable_size(p);
  Give(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kItems = 1000000;

std::string ManyEmptyItems() {
  VelComSidlMessage items(kItems, VelComSidlItem::Binary(""));
  std::string frame;
  VelComSidlEncodeFrame(kVelComSidlAnswerRecord, items, frame);
  return frame.substr(4);
}

std::string OneLargeItem() {
  std::string frame;
  VelComSidlEncodeFrame(kVelComSidlAnswerRecord,
                        {VelComSidlItem::Binary(std::string(5 * size_t(kItems), 'x'))}, frame);
  return frame.substr(4);
}

const std::string& Body(int shape) {
  static const std::string many = ManyEmptyItems(), one = OneLargeItem();
  return shape == 0 ? many : one;
}

std::map<std::string, double> gTime, gHeldRatio;

void Note(benchmark::State& state, const std::string& name, size_t peak, size_t body) {
  state.counters["held/record"] = double(peak) / double(body);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body));
  gHeldRatio[name] = double(peak) / double(body);
}

// Peak bytes above what was held at the start of one run of `work`.
template <class Work>
size_t PeakOf(Work work) {
  const size_t start = gHeld.load();
  gPeak = start;
  work();
  return gPeak.load() - start;
}

void Reader(benchmark::State& state, int shape, const char* name) {
  const std::string& body = Body(shape);
  size_t peak = 0;
  for (auto _ : state) {
    peak = PeakOf([&] {
      // The answer stream's path: the body is its own, then walked in place.
      std::string held(body);
      size_t count = 0;
      if (VelComSidlRecordReader::Check(held.data(), held.size()) != S_OK) std::abort();
      VelComSidlItemView view;
      for (VelComSidlRecordReader r(held.data(), held.size()); r.Peek(&view); r.Next())
        count += view.size + 1;
      benchmark::DoNotOptimize(count);
    });
  }
  Note(state, name, peak, body.size());
}

void List(benchmark::State& state, int shape, const char* name) {
  const std::string& body = Body(shape);
  size_t peak = 0;
  for (auto _ : state) {
    peak = PeakOf([&] {
      std::string held(body);
      uint8_t kind;
      VelComSidlMessage message;
      if (VelComSidlDecodeBody(held.data(), held.size(), &kind, &message) != S_OK) std::abort();
      benchmark::DoNotOptimize(message.data());
    });
  }
  Note(state, name, peak, body.size());
}

void Floor(benchmark::State& state, int shape, const char* name) {
  const std::string& body = Body(shape);
  size_t peak = 0;
  for (auto _ : state) {
    peak = PeakOf([&] {
      std::string held(body);
      benchmark::DoNotOptimize(held.data());
    });
  }
  Note(state, name, peak, body.size());
}

int gPort = 0;

// One whole exchange of the record's items through the TCP tube and server.
void Tcp(benchmark::State& state, int shape, const char* name) {
  std::string port = std::to_string(gPort);
  VelHashDico parameters;
  parameters.Insert("SidlTubeKind", const_cast<char*>("tcp"));
  parameters.Insert("SidlPort", port.data());
  VelIComSidlStreamTube* tube = nullptr;
  if (FAILED(VelComSidlCreateStreamTube(&parameters, &tube))) {
    state.SkipWithError("no server");
    return;
  }
  const std::string big(5 * size_t(kItems), 'x');
  size_t peak = 0;
  for (auto _ : state) {
    peak = PeakOf([&] {
      VelIComSidlOutputStream* q = nullptr;
      tube->GetQueryStream(&q);
      q->BeginStream();
      if (shape == 0)
        for (int i = 0; i < kItems; ++i) q->WriteBinary("", 0);
      else
        q->WriteBinary(big.data(), int(big.size()));
      if (FAILED(q->EndStream())) std::abort();
      q->Release();
      VelIComSidlInputStream* a = nullptr;
      if (FAILED(tube->GetAnswerStream(&a))) std::abort();
      a->BeginStream();
      char buffer[65536];
      unsigned int count;
      if (shape == 0)
        for (int i = 0; i < kItems; ++i) a->ReadBinary(buffer, sizeof buffer, &count);
      else
        while (a->ReadBinary(buffer, sizeof buffer, &count) == S_OK) {
        }
      a->EndStream();
      a->Release();
    });
  }
  tube->Release();
  Note(state, name, peak, Body(shape).size());
}

void Register(const char* name, void (*run)(benchmark::State&, int, const char*), int shape) {
  benchmark::RegisterBenchmark(name, [=](benchmark::State& s) {
    const auto start = std::chrono::steady_clock::now();
    run(s, shape, name);
    gTime[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  double(s.iterations());
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(shape == 0 ? 5 : 20);
}

}  // namespace

int main(int argc, char** argv) {
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside()))) {
    std::fprintf(stderr, "cannot start %s\n", VelComSidlServerProcess::ProgramBeside().c_str());
    return 1;
  }
  gPort = server.Port();
  Body(0);  // made before any run is timed
  Register("many/reader", Reader, 0);
  Register("many/item list", List, 0);
  Register("many/memcpy floor", Floor, 0);
  Register("many/tcp exchange", Tcp, 0);
  Register("one/reader", Reader, 1);
  Register("one/item list", List, 1);
  Register("one/memcpy floor", Floor, 1);
  Register("one/tcp exchange", Tcp, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();

  for (const char* shape : {"many", "one"}) {
    const std::string s = shape;
    const double floor = gTime[s + "/memcpy floor"];
    std::printf("%s: reader %.1f x the memcpy floor's time, holding %.2f x the record; "
                "item list %.1f x the floor, holding %.2f x the record\n",
                s == "many" ? "1M empty items" : "one 5 MB binary",
                gTime[s + "/reader"] / floor, gHeldRatio[s + "/reader"],
                gTime[s + "/item list"] / floor, gHeldRatio[s + "/item list"]);
    std::printf("  tcp exchange (client side): %.1f ms, holding %.2f x the record\n",
                gTime[s + "/tcp exchange"] * 1e3, gHeldRatio[s + "/tcp exchange"]);
  }
  return 0;
}
