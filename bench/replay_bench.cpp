// Replayed exchanges per second: the 20-item exchange (a session header and
// 16 items, its 20-item answer) answered from a recording by the replaying
// manager's tubes with no server, each exchange on a tube of its own from
// the factory as a client gets it. Beside it, in the same run, the live
// exchange through the default manager's factory (a tube per exchange, as
// the client goes) over the in-process loopback tube and over TCP to the
// server program on 127.0.0.1; the loopback tube kept for every exchange;
// and the floor: copying the answer's bytes. The summary prints
// exchanges per second, microseconds per exchange and the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelComSidlServerProcess.h"
#include "VelDictionary.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "BenchExchange.h"
#include "BenchSupport.h"

namespace {

// The 64-byte binary of every query (BenchExchange.h).
const std::string kBlock(64, 'q');

// Passed to Iterations for every benchmark that Summary reports, so the summary can turn a whole
// loop's time into time per exchange by dividing by this same number.
constexpr int kExchanges = 20000;

// Seconds of a benchmark's whole loop, keyed by the name it prints under. The summaries look times
// up by the same text, and operator[] gives 0 for a key that was not stored, so a name must be
// spelled alike where it is timed and where it is printed.
std::map<std::string, double> gSeconds;
std::string gRecording;
// Set in main once the server program runs. The TCP benchmarks are registered before that, but
// read the port when they run.
int gPort = 0;



// The tube factory of a manager made by name, on `path` when not empty.
VelIOmyTubeFactory* Factory(const char* className, const std::string& path,
                            VelBaseUnknown** manager) {
  void* out = nullptr;
  // On this failure and the next one *manager is left as the caller set it, so callers start it at
  // null and can tell whether there is a manager to release.
  if (FAILED(VelInstantiateComponent(className, VelIOmySessionRecordManager::ClassId(), &out)))
    return nullptr;
  // The void pointer is taken as the base interface first and cast down from there, as the pointer
  // handed out is a VelBaseUnknown; going straight to the derived type would skip any adjustment
  // between the two.
  auto* m = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  // The default manager is asked for with an empty path and gets no recording. On failure the
  // manager is released here, since the caller has not been given it.
  if (!path.empty() && FAILED(m->SetPathToRecordData(path.c_str()))) {
    m->Release();
    return nullptr;
  }
  void* factory = nullptr;
  // A failed query still hands the manager over below, so a null factory can come with a manager
  // that the caller has to release.
  if (FAILED(m->QueryInterface(VelIOmyTubeFactory::ClassId(), &factory))) factory = nullptr;
  *manager = m;
  return static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(factory));
}

void Finish(benchmark::State& state, const char* name,
            std::chrono::steady_clock::time_point start) {
  // The clock is read before anything else here, so that setting up the counter is not timed. A
  // later run under the same name replaces the earlier time.
  gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // kIsRate divides the count by the elapsed time: 20000 iterations in 0.5 s show as 40000
  // exchanges/s.
  state.counters["exchanges/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The body shared by the replayed, live loopback and live TCP runs, which differ in the manager's
// class, the recording's path and the two flags. The manager, factory and parameters are made
// before the clock starts, so the loop times a tube's creation, one exchange and the tube's
// release.
void ThroughFactory(benchmark::State& state, const char* name, const char* className,
                    const std::string& path, bool reset, bool tcp = false) {
  VelBaseUnknown* manager = nullptr;
  VelIOmyTubeFactory* factory = Factory(className, path, &manager);
  if (!factory) {
    if (manager) manager->Release();
    state.SkipWithError("no tube factory");
    return;
  }
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", tcp ? "tcp" : "loopback");
  if (tcp) parameters.Set("SidlPort", std::to_string(gPort));
  parameters.Set("SidlProcessorClass", "P");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    VelIComSidlStreamTube* tube = nullptr;
    // The exchange is tried only after CreateTube succeeded. The tube starts at null in each round
    // so that the failure branch knows whether there is one to release.
    if (FAILED(factory->CreateTube(parameters.Get(), &tube)) || !BenchExchange(tube)) {
      if (tube) tube->Release();
      state.SkipWithError("exchange failed");
      break;
    }
    tube->Release();
    // Inside the timed loop, so the reset counts towards the replayed time; the live runs pass
    // false and do not pay for it.
    if (reset) factory->ResetIDs();  // the one recorded exchange is there again
  }
  Finish(state, name, start);
  // The factory and the manager each hold a reference, one from QueryInterface and one from the
  // instantiation, and both have to be given back.
  factory->Release();
  manager->Release();
}

// One tube serves every iteration, so the gap between this time and the one through the factory is
// what a factory call and a fresh tube per exchange cost.
void LiveTubeKept(benchmark::State& state) {
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "loopback");
  VelIComSidlStreamTube* tube = nullptr;
  if (FAILED(VelComSidlCreateStreamTube(parameters.Get(), &tube))) {
    state.SkipWithError("no live tube");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!BenchExchange(tube)) {
      state.SkipWithError("exchange failed");
      break;
    }
  Finish(state, "live tube kept", start);
  tube->Release();
}

// The floor: the answer's bytes, copied once.
void AnswerCopyFloor(benchmark::State& state) {
  // Four header items here and four groups of four below make the 20 items. The last group, i = 3,
  // adds 3, 1.5, the attribute name and the 64-byte block.
  VelComSidlMessage answer = {VelComSidlItem::Int(1), VelComSidlItem::Int(2),
                              VelComSidlItem::String("user=alice"),
                              VelComSidlItem::String("session=4711")};
  for (int i = 0; i < 4; ++i) {
    answer.push_back(VelComSidlItem::Int(i));
    answer.push_back(VelComSidlItem::Double(i * 0.5));
    answer.push_back(VelComSidlItem::String("attribute name"));
    answer.push_back(VelComSidlItem::Binary(kBlock));
  }
  std::string bytes;
  // Encoded once, before the clock starts: the loop copies the finished frame and does no
  // encoding.
  VelComSidlEncodeFrame(kVelComSidlAnswerRecord, answer, bytes);
  // Sized in advance so that the loop copies into existing memory and does not allocate.
  std::string copy(bytes.size(), '\0');
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    // Nothing reads the copy, so without this line and the next the compiler could drop the memcpy
    // and the loop would time nothing.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  Finish(state, "answer copy floor", start);
}

void Summary() {
  // Microseconds per exchange from the whole loop's seconds: 0.3 s over 20000 exchanges is 15 us,
  // which the table's other column shows as 1e6 / 15, about 66667 exchanges/s.
  auto micros = [](const char* name) { return gSeconds[name] * 1e6 / kExchanges; };
  std::printf("\n%-28s %14s %12s\n", "", "exchanges/s", "us/exchange");
  for (const char* name : {"replayed", "live through factory", "live tcp through factory",
                           "live tube kept", "answer copy floor"})
    std::printf("%-28s %14.0f %12.3f\n", name, 1e6 / micros(name), micros(name));
  // These are ratios of times, so below 1 means the replay is the faster: 6 us against 12 us
  // prints 0.50.
  std::printf(
      "\nreplayed / live loopback time: %.2f (through the factory), %.2f (live tube kept)\n",
      micros("replayed") / micros("live through factory"),
      micros("replayed") / micros("live tube kept"));
  std::printf("replayed / live tcp (127.0.0.1) time: %.3f\n",
              micros("replayed") / micros("live tcp through factory"));
  std::printf("replayed vs the answer copy floor: %.0f x the floor's time\n",
              micros("replayed") / micros("answer copy floor"));
  // The two comparisons with live exchanges count a tie as met; the last one is strict, so exactly
  // 20 us is not met.
  std::printf(
      "goals: replay at least as fast as a live exchange through the factory: in-process loopback "
      "%s, "
      "tcp over 127.0.0.1 %s; under 20 us: %s\n",
      micros("replayed") <= micros("live through factory") ? "met" : "NOT met",
      micros("replayed") <= micros("live tcp through factory") ? "met" : "NOT met",
      micros("replayed") < 20 ? "met" : "NOT met");
}

// One 20-item exchange recorded through the recording manager.
bool RecordOnce(const std::string& path) {
  // Creates the file or empties an existing one, so the recording starts with nothing in it.
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  VelBaseUnknown* manager = nullptr;
  VelIOmyTubeFactory* factory = Factory("VelOmySessionRecordingManager", path, &manager);
  if (!factory) return false;
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "loopback");
  parameters.Set("SidlProcessorClass", "P");
  VelIComSidlStreamTube* tube = nullptr;
  // The tube and its exchange must both succeed; a recording without its exchange would leave the
  // replayed benchmark nothing to answer from.
  bool ok = SUCCEEDED(factory->CreateTube(parameters.Get(), &tube)) && BenchExchange(tube);
  if (tube) tube->Release();
  factory->Release();
  manager->Release();
  return ok;
}

// A session of kSessionExchanges exchanges of 20 items, the query of each
// told apart by its number: replayed offline by the replaying manager's
// tubes beside the same session live over the in-process loopback tube;
// and `brannock replay` of its recording against the server program beside
// the same queries sent over one TCP tube alone.
constexpr int kSessionExchanges = 1000;
// Iterations of each session benchmark. One iteration is a whole session, so a benchmark makes 5 x
// 1000 = 5000 exchanges, the number SessionSummary divides by.
constexpr int kSessionRounds = 5;
std::string gSession;

// Writes four header items and four groups of four, 20 in all. The number replaces the first
// group's integer and the rest stays the same: number 7 gives the integers 7, 1, 2, 3 across the
// groups, number 8 gives 8, 1, 2, 3.
HRESULT WriteNumberedQuery(VelIComSidlOutputStream* q, int number) {
  q->BeginStream();
  q->WriteInt(1);
  q->WriteInt(2);
  q->WriteString("user=alice");
  q->WriteString("session=4711");
  for (int i = 0; i < 4; ++i) {
    q->WriteInt(i == 0 ? number : i);
    q->WriteDouble(i * 0.5);
    q->WriteString("attribute name");
    q->WriteBinary(kBlock.data(), int(kBlock.size()));
  }
  return q->EndStream();
}

// Leaves the exchange itself to BenchExchangeWith and supplies the query writer, with the number
// captured by value.
bool NumberedExchange(VelIComSidlStreamTube* tube, int number) {
  return BenchExchangeWith(tube, [number](VelIComSidlOutputStream* q) { return WriteNumberedQuery(q, number); });
}

// The whole session once through `factory`, a tube per exchange.
bool SessionThrough(VelIOmyTubeFactory* factory, bench::Parameters& parameters) {
  // Numbers run from 0 to 999 in the same order on every pass. Recording, replay and live run all
  // come through here, so a replay asks exactly the queries that were recorded.
  for (int e = 0; e < kSessionExchanges; ++e) {
    VelIComSidlStreamTube* tube = nullptr;
    const bool ok = SUCCEEDED(factory->CreateTube(parameters.Get(), &tube)) && NumberedExchange(tube, e);
    // Released before the result is looked at, so that a failed exchange does not keep its tube.
    if (tube) tube->Release();
    if (!ok) return false;
  }
  return true;
}

bool RecordSession(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  VelBaseUnknown* manager = nullptr;
  VelIOmyTubeFactory* factory = Factory("VelOmySessionRecordingManager", path, &manager);
  if (!factory) return false;
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "loopback");
  parameters.Set("SidlProcessorClass", "P");
  // Uses the same pass as the benchmarks, so the recording and its later replay cannot drift apart
  // in their queries or their order.
  const bool ok = SessionThrough(factory, parameters);
  factory->Release();
  manager->Release();
  return ok;
}

// Times whole sessions through one manager: opening the recording and getting the factory come
// before the clock, while the creation of a tube for each exchange is inside it.
void SessionBenchmark(benchmark::State& state, const char* name, const char* className,
                      const std::string& path) {
  VelBaseUnknown* manager = nullptr;
  VelIOmyTubeFactory* factory = Factory(className, path, &manager);
  if (!factory) {
    if (manager) manager->Release();
    state.SkipWithError("no tube factory");
    return;
  }
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "loopback");
  parameters.Set("SidlProcessorClass", "P");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!SessionThrough(factory, parameters)) {
      state.SkipWithError("exchange failed");
      break;
    }
    // Called after a whole session rather than after each exchange, because the queries within a
    // session differ and repeat only in the next round. It is called for the live manager too.
    factory->ResetIDs();  // the session may be replayed again
  }
  gSeconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An iteration is a session, so the count is multiplied up to exchanges: 5 iterations in 0.1 s
  // are 5000 exchanges, or 50000 per second.
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()) * kSessionExchanges,
                                                     benchmark::Counter::kIsRate);
  factory->Release();
  manager->Release();
}

// The session's queries over one TCP tube to the server program, each
// answer read whole: what `brannock replay` does, without the recording.
void SessionOverTcpTube(benchmark::State& state) {
  bench::Parameters parameters;
  parameters.Set("SidlTubeKind", "tcp");
  parameters.Set("SidlPort", std::to_string(gPort));
  VelIComSidlStreamTube* tube = nullptr;
  // Made once before the clock starts and used for all rounds, so the tube's creation is not part
  // of the time.
  if (FAILED(VelComSidlCreateStreamTube(parameters.Get(), &tube))) {
    state.SkipWithError("no tcp tube");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (int e = 0; e < kSessionExchanges; ++e)
      if (!NumberedExchange(tube, e)) {
        state.SkipWithError("exchange failed");
        break;
      }
  gSeconds["session over the tcp tube"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()) * kSessionExchanges,
                                                     benchmark::Counter::kIsRate);
  tube->Release();
}

// `brannock replay` of the session's recording against the server program,
// the program run as a user runs it (its start and the recording's opening
// included).
void ToolReplay(benchmark::State& state) {
  // The quotes keep the path one word for the shell, and the program's output is thrown away so
  // that printing to a terminal does not weigh on the time.
  const std::string command = std::string(BRANNOCK_BIN_DIR) + "/brannock replay '" + gSession +
                              "' --server 127.0.0.1:" + std::to_string(gPort) + " >/dev/null";
  const auto start = std::chrono::steady_clock::now();
  // Each round starts a shell and the program anew. A status other than 0 ends the run, whether
  // the program could not be started or itself reported failure.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("brannock replay did not find the answers equal");
      break;
    }
  gSeconds["brannock replay"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()) * kSessionExchanges,
                                                     benchmark::Counter::kIsRate);
}

void RegisterSessionBenchmarks() {
  for (const char* name : {"session replayed", "session live loopback"}) {
    // The lambda runs long after this loop has ended. It keeps a copy of the pointer, which stays
    // valid because it points to a string literal; gSession is read when the benchmark runs.
    benchmark::RegisterBenchmark(name, [name](benchmark::State& s) {
      const bool replayed = std::strcmp(name, "session replayed") == 0;
      SessionBenchmark(s, name, replayed ? "VelOmySessionReplayingManager" : "VelOmySessionDefaultManager",
                       replayed ? gSession : "");
    })->Iterations(kSessionRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RegisterBenchmark("session over the tcp tube", SessionOverTcpTube)
      ->Iterations(kSessionRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("brannock replay", ToolReplay)
      ->Iterations(kSessionRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SessionSummary() {
  // Divides by all rounds together: 0.05 s over 5 x 1000 exchanges is 10 us.
  auto micros = [](const char* name) { return gSeconds[name] * 1e6 / (kSessionRounds * kSessionExchanges); };
  std::printf("\nsession of %d exchanges of 20 items:\n%-28s %12s\n", kSessionExchanges, "", "us/exchange");
  for (const char* name : {"session replayed", "session live loopback", "brannock replay",
                           "session over the tcp tube"})
    std::printf("%-28s %12.3f\n", name, micros(name));
  // Each ratio compares runs of the same kind: the offline replay with the in-process session, and
  // the program with the bare TCP tube to the same server. At 11 us against 10 us the second
  // prints 1.10 and meets its goal, at 13 us it does not.
  const double offline = micros("session replayed") / micros("session live loopback");
  const double tool = micros("brannock replay") / micros("session over the tcp tube");
  std::printf("session replayed offline / live loopback time: %.2f (goal at most 1.0: %s)\n", offline,
              offline <= 1.0 ? "met" : "NOT met");
  std::printf("brannock replay / the tcp tube alone time: %.2f (goal at most 1.2: %s)\n", tool,
              tool <= 1.2 ? "met" : "NOT met");
}

}  // namespace

// Both recordings are made first, as the replays need them, then the benchmarks are registered,
// the server is started, everything is run, and the summaries are printed from gSeconds.
int main(int argc, char** argv) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array;
  // afterwards it holds the real folder.
  char folder[] = "/tmp/replay_bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gRecording = std::string(folder) + "/session.vst";
  if (!RecordOnce(gRecording)) {
    std::fprintf(stderr, "cannot record the session\n");
    return 1;
  }
  gSession = std::string(folder) + "/session1000.vst";
  if (!RecordSession(gSession)) {
    std::fprintf(stderr, "cannot record the session of %d exchanges\n", kSessionExchanges);
    return 1;
  }

  benchmark::RegisterBenchmark("replayed",
                               [](benchmark::State& s) {
                                 // The recording holds a single exchange, so reset is true here to
                                 // make it available for all 20000 iterations.
                                 ThroughFactory(s, "replayed", "VelOmySessionReplayingManager",
                                                gRecording, true);
                               })
      ->Iterations(kExchanges)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("live through factory",
                               [](benchmark::State& s) {
                                 ThroughFactory(s, "live through factory",
                                                "VelOmySessionDefaultManager", "", false);
                               })
      ->Iterations(kExchanges)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("live tcp through factory",
                               [](benchmark::State& s) {
                                 // The last argument selects TCP, which makes ThroughFactory add
                                 // the server's port to the parameters.
                                 ThroughFactory(s, "live tcp through factory",
                                                "VelOmySessionDefaultManager", "", false, true);
                               })
      ->Iterations(kExchanges)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("live tube kept", LiveTubeKept)
      ->Iterations(kExchanges)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("answer copy floor", AnswerCopyFloor)
      ->Iterations(kExchanges)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  RegisterSessionBenchmarks();

  // Has to be running before RunSpecifiedBenchmarks, since both TCP benchmarks and the replay
  // program connect to it. The port is asked for after Start has succeeded.
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside()))) {
    std::fprintf(stderr, "cannot start %s\n", VelComSidlServerProcess::ProgramBeside().c_str());
    return 1;
  }
  gPort = server.Port();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The timed work is over here, and the summaries need just the stored times.
  server.Stop();
  Summary();
  SessionSummary();
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  // Removes the folder with both recordings; a failed removal makes the exit status 1 even though
  // the results were printed.
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
