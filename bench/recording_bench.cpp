// Recorded exchanges per second: 10,000 exchanges (a 20-item query, its
// 20-item answer) over the loopback tube and over the TCP tube to the server
// program, each without and with the recorder in front. Recorded exchanges
// go into a real storage file, each written back as its recorder is
// released. Beside them, in the same run, the peers and floors of one
// exchange's write-back, each in wall time and in CPU time of the process
// (its other threads included):
// - one pwrite of the two records' bytes at the end of a file;
// - the exchange's 40 items as two length-delimited protobuf messages
//   (protobuf's coded stream), appended to a file with one write(2);
// - LMDB: the two records put in one transaction of their own (no sync);
// - RocksDB: the two records put in one write (journal on, no sync);
// - one bare SQLite insert of both records' bytes in its own transaction,
//   into a table of (id, blob) with the storage's pragmas (WAL,
//   synchronous=NORMAL);
// - the storage's own SQL without the library: the two name lookups and the
//   two inserts of the element table in one transaction;
// - the storage itself: two new streams written and written back together;
//   and the same with the streams of 8 exchanges written back in one
//   transaction (what one batch of the commit line costs per exchange, when
//   a single thread writes it).
// The single-thread runs are made again with the process held to one core
// (the recorder's background checkpoint then competes with it). Then
// several threads (2, 4, 8) recording into one file, and 8 into a file each,
// with the process's CPU time per exchange, and the 8 threads on one file
// again held to one core. Beside them, the floor of a thread that waits for
// another's work: one hand-off each way between two threads (a condition
// variable, as the commit line's), and what a thread pays to wake one that
// sleeps. Every run
// is made once per round (--rounds=N, 5 by default); the summary prints the
// medians per exchange, the ratios to each peer in wall and CPU time, and
// the goals. LMDB and RocksDB are measured when the build found
// them (liblmdb-dev, librocksdb-dev), and said to be skipped otherwise.
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sched.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>
#if BRANNOCK_BENCH_LMDB
#include <lmdb.h>
#endif
#if BRANNOCK_BENCH_ROCKSDB
#include <rocksdb/db.h>
#include <rocksdb/options.h>
#include <rocksdb/write_batch.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PLMMaintenanceMessageStorage.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyStreamHandler.h"
#include "VelOmyTubeRecorder.h"
#include "BenchExchange.h"
#include "BenchSupport.h"

namespace {

// The 64-byte binary of every query (BenchExchange.h).
const std::string kBlock(64, 'q');

constexpr int kExchanges = 10000;

// Wall and CPU time of each run, by name: one entry per round, the median
// of each kept (the rounds run every benchmark in turn, so that a moment of
// load on the machine weighs on one entry of each run rather than on one run).
struct Times {
  double wall = 0;
  double cpu = 0;
};
std::map<std::string, std::vector<Times>> gRounds;
std::map<std::string, Times> gTimes;  // the medians

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Where a run started, in wall and CPU time.
struct Start {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = CpuSeconds();
};

// Holds the process (this thread and the threads it starts meanwhile) to
// one core while it lives, when `one` is set.
class OneCore {
 public:
  explicit OneCore(bool one) {
    if (!one || sched_getaffinity(0, sizeof _saved, &_saved) != 0) return;
    cpu_set_t single;
    CPU_ZERO(&single);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &_saved)) {
        CPU_SET(c, &single);
        break;
      }
    _held = sched_setaffinity(0, sizeof single, &single) == 0;
  }
  ~OneCore() {
    if (_held) sched_setaffinity(0, sizeof _saved, &_saved);
  }

 private:
  cpu_set_t _saved;
  bool _held = false;
};
std::string gFolder;
int gPort = 0;


VelIComSidlStreamTube* LiveTube(bench::Parameters& parameters, bool tcp) {
  parameters.Set("SidlProcessorClass", "P");
  if (tcp) {
    parameters.Set("SidlTubeKind", "tcp");
    parameters.Set("SidlPort", std::to_string(gPort));
  } else {
    parameters.Set("SidlTubeKind", "loopback");
  }
  VelIComSidlStreamTube* tube = nullptr;
  VelComSidlCreateStreamTube(parameters.Get(), &tube);
  return tube;
}

// A fresh storage file and its "Messages" storage.
struct RecordFile {
  explicit RecordFile(const std::string& name) {
    const std::string path = gFolder + "/" + name;
    std::remove(path.c_str());
    root = new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1);
    messages = root->OpenStorage("Messages", VEL_STG_READWRITE, 1);
  }
  ~RecordFile() {
    if (messages) messages->Release();
    root->Release();
  }
  VelOmyStorageHandler* root;
  VelOmyStorageHandler* messages;
};

void Finish(benchmark::State& state, const std::string& name, const Start& start) {
  Times t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count();
  t.cpu = CpuSeconds() - start.cpu;
  gRounds[name].push_back(t);
  state.counters["exchanges/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu us/exchange"] = t.cpu * 1e6 / double(state.iterations());
}

void Plain(benchmark::State& state, const char* name, bool tcp) {
  bench::Parameters parameters;
  VelIComSidlStreamTube* tube = LiveTube(parameters, tcp);
  if (!tube) {
    state.SkipWithError("no live tube");
    return;
  }
  int n = 0;
  Start start;
  for (auto _ : state)
    if (!BenchExchange(tube, n++)) state.SkipWithError("exchange failed");
  Finish(state, name, start);
  tube->Release();
}

void Recorded(benchmark::State& state, const std::string& name, bool tcp, bool oneCore) {
  OneCore core(oneCore);  // before the file is made: its checkpoint thread is held too
  bench::Parameters parameters;
  VelIComSidlStreamTube* tube = LiveTube(parameters, tcp);
  RecordFile file(name + ".vst");
  if (!tube || !file.messages) {
    state.SkipWithError("no live tube or storage");
    if (tube) tube->Release();
    return;
  }
  PLMMaintenanceMessageStorage storage(file.messages);
  int n = 0;
  Start start;
  for (auto _ : state) {
    VelOmyStreamHandler* answer = storage.GetMessageStream(
        PLMMaintenanceMessageStreamId("P", n, PLMMaintenanceInputMessage));
    VelOmyStreamHandler* query = storage.GetMessageStream(
        PLMMaintenanceMessageStreamId("P", n, PLMMaintenanceOutputMessage));
    VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(tube, parameters.Get(), answer, query, 0);
    answer->Release();
    query->Release();
    if (!BenchExchange(recorder, n++)) state.SkipWithError("exchange failed");
    recorder->Release();  // the last references on the records: written back
  }
  Finish(state, name, start);
  tube->Release();
}

// The two records' bytes as the recorder leaves them (made once).
struct SampleRecords {
  std::string query, answer;
};

const SampleRecords& Sample() {
  static const SampleRecords sample = [] {
    SampleRecords r;
    RecordFile file("sample.vst");
    PLMMaintenanceMessageStorage storage(file.messages);
    bench::Parameters parameters;
    VelIComSidlStreamTube* tube = LiveTube(parameters, false);
    VelOmyStreamHandler* a = storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", 0, PLMMaintenanceInputMessage));
    VelOmyStreamHandler* q = storage.GetMessageStream(PLMMaintenanceMessageStreamId("P", 0, PLMMaintenanceOutputMessage));
    VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(tube, parameters.Get(), a, q, 0);
    BenchExchange(recorder, 0);
    recorder->Release();
    tube->Release();
    r.answer.assign(a->GetStream()->Bytes().begin(), a->GetStream()->Bytes().end());
    r.query.assign(q->GetStream()->Bytes().begin(), q->GetStream()->Bytes().end());
    a->Release();
    q->Release();
    return r;
  }();
  return sample;
}

// The two streams of exchange `n` made in `file` (the answer's first, as the
// recorder makes them) and given the sample's bytes, not yet written back.
void WriteExchangeStreams(RecordFile& file, int n, const SampleRecords& sample, VelOmyStreamHandler** query,
                          VelOmyStreamHandler** answer) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d_P_Input", n);
  *answer = file.messages->OpenStream(name, VEL_STG_READWRITE);
  std::snprintf(name, sizeof name, "%04d_P_Output", n);
  *query = file.messages->OpenStream(name, VEL_STG_READWRITE);
  (*query)->GetStream()->Write(sample.query.data(), uint32_t(sample.query.size()), nullptr);
  (*answer)->GetStream()->Write(sample.answer.data(), uint32_t(sample.answer.size()), nullptr);
}

// The storage's floor: the same two records' bytes written into two new
// streams per exchange and written back together, as the recorder does.
void StorageFloor(benchmark::State& state) {
  const SampleRecords& sample = Sample();
  RecordFile file("floor.vst");
  int n = 0;
  Start start;
  for (auto _ : state) {
    VelOmyStreamHandler* q = nullptr;
    VelOmyStreamHandler* a = nullptr;
    WriteExchangeStreams(file, n++, sample, &q, &a);
    VelOmyStreamHandler* both[] = {q, a};
    if (FAILED(VelOmyStreamHandler::CommitStreams(both, 2))) state.SkipWithError("write-back failed");
    q->Release();
    a->Release();
  }
  Finish(state, "storage floor", start);
  state.counters["record bytes"] = double(sample.query.size() + sample.answer.size());
}

// The storage's floor for a batch: the streams of `batch` exchanges made,
// then written back in one transaction, as the commit line does for
// threads on one file.
void StorageBatchFloor(benchmark::State& state, const std::string& name, int batch) {
  const SampleRecords& sample = Sample();
  RecordFile file("batch.vst");
  std::vector<VelOmyStreamHandler*> streams;
  int n = 0;
  Start start;
  for (auto _ : state) {
    VelOmyStreamHandler* q = nullptr;
    VelOmyStreamHandler* a = nullptr;
    WriteExchangeStreams(file, n++, sample, &q, &a);
    streams.push_back(q);
    streams.push_back(a);
    if (streams.size() < size_t(2 * batch) && n < int(state.max_iterations)) continue;
    if (FAILED(VelOmyStreamHandler::CommitStreams(streams.data(), streams.size())))
      state.SkipWithError("write-back failed");
    for (VelOmyStreamHandler* s : streams) s->Release();
    streams.clear();
  }
  Finish(state, name, start);
}

// The physical limit: one pwrite of both records at the end of a file.
void PwriteFloor(benchmark::State& state) {
  const SampleRecords& sample = Sample();
  const std::string bytes = sample.query + sample.answer;
  const std::string path = gFolder + "/pwrite.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot open a file");
    return;
  }
  off_t offset = 0;
  Start start;
  for (auto _ : state) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != ssize_t(bytes.size())) state.SkipWithError("pwrite failed");
    offset += off_t(bytes.size());
  }
  Finish(state, "pwrite floor", start);
  ::close(fd);
}

// A database with the storage's pragmas; null after a skip.
sqlite3* OpenDatabase(benchmark::State& state, const std::string& name, const char* schema) {
  const std::string path = gFolder + "/" + name;
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=8192; "
                   "PRAGMA mmap_size=0; PRAGMA cell_size_check=ON;",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot make the database");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  return s;
}

bool Step(sqlite3_stmt* s, int expected) {
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc == expected;
}

// One bare insert of both records' bytes per transaction.
void SqliteInsertFloor(benchmark::State& state, const std::string& name, bool oneCore) {
  OneCore core(oneCore);
  const SampleRecords& sample = Sample();
  const std::string bytes = sample.query + sample.answer;
  sqlite3* db = OpenDatabase(state, "insert.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)");
  if (!db) return;
  sqlite3_stmt* begin = Prepare(db, "BEGIN");
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(data) VALUES (?1)");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  Start start;
  for (auto _ : state) {
    sqlite3_bind_blob(insert, 1, bytes.data(), int(bytes.size()), SQLITE_STATIC);
    if (!Step(begin, SQLITE_DONE) || !Step(insert, SQLITE_DONE) || !Step(commit, SQLITE_DONE))
      state.SkipWithError("insert failed");
  }
  Finish(state, name, start);
  for (sqlite3_stmt* s : {begin, insert, commit}) sqlite3_finalize(s);
  sqlite3_close(db);
}

namespace pbio = google::protobuf::io;

// The items of one side of exchange `n` (as BenchWriteQuery writes them and
// BenchReadAnswer reads them back) as the fields of one protobuf message: 1 an
// integer, 2 a double, 3 a string, 4 a binary, in the order written.
void EncodeItems(int n, std::string* message) {
  message->clear();
  pbio::StringOutputStream raw(message);
  pbio::CodedOutputStream out(&raw);
  auto integer = [&](int v) {
    out.WriteTag(1 << 3 | 0);
    out.WriteVarint32SignExtended(v);
  };
  auto real = [&](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    out.WriteTag(2 << 3 | 1);
    out.WriteLittleEndian64(bits);
  };
  auto text = [&](uint32_t field, const void* data, size_t size) {
    out.WriteTag(field << 3 | 2);
    out.WriteVarint32(uint32_t(size));
    out.WriteRaw(data, int(size));
  };
  integer(1);
  integer(2);
  text(3, "user=alice", 10);
  text(3, "session=4711", 12);
  for (int i = 0; i < 4; ++i) {
    integer(n + i);
    real(n * 0.5 + i);
    text(3, "attribute name", 14);
    text(4, kBlock.data(), kBlock.size());
  }
}

// Length-delimited protobuf appended to a file: per exchange, the query's
// and the answer's messages encoded, each behind its length, one write(2).
void ProtobufPeer(benchmark::State& state, const std::string& name, bool oneCore) {
  OneCore core(oneCore);
  const std::string path = gFolder + "/protobuf.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot open a file");
    return;
  }
  std::string query, answer, frame;
  int n = 0;
  Start start;
  for (auto _ : state) {
    EncodeItems(n, &query);
    EncodeItems(n++, &answer);
    frame.clear();
    {
      pbio::StringOutputStream raw(&frame);
      pbio::CodedOutputStream out(&raw);
      out.WriteVarint32(uint32_t(query.size()));
      out.WriteString(query);
      out.WriteVarint32(uint32_t(answer.size()));
      out.WriteString(answer);
    }
    if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) state.SkipWithError("write failed");
  }
  Finish(state, name, start);
  ::close(fd);
}

// The key of one record, as the storage names its stream.
std::string RecordKey(int n, bool query) {
  char key[32];
  std::snprintf(key, sizeof key, "%04d_P_%s", n, query ? "Output" : "Input");
  return key;
}

#if BRANNOCK_BENCH_LMDB
// LMDB: the two records put in one write transaction of their own, not
// synced (as the storage's default commits are not).
void LmdbPeer(benchmark::State& state, const std::string& name, bool oneCore) {
  OneCore core(oneCore);
  const SampleRecords& sample = Sample();
  const std::string path = gFolder + "/lmdb";
  std::system(("rm -rf '" + path + "' && mkdir -p '" + path + "'").c_str());
  MDB_env* env = nullptr;
  MDB_dbi dbi;
  MDB_txn* txn = nullptr;
  if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, size_t(1) << 30) != 0 ||
      mdb_env_open(env, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644) != 0 ||
      mdb_txn_begin(env, nullptr, 0, &txn) != 0 || mdb_dbi_open(txn, nullptr, 0, &dbi) != 0 ||
      mdb_txn_commit(txn) != 0) {
    state.SkipWithError("cannot make the LMDB environment");
    if (env) mdb_env_close(env);
    return;
  }
  int n = 0;
  Start start;
  for (auto _ : state) {
    std::string keys[] = {RecordKey(n, true), RecordKey(n, false)};
    const std::string* values[] = {&sample.query, &sample.answer};
    ++n;
    bool ok = mdb_txn_begin(env, nullptr, 0, &txn) == 0;
    for (int i = 0; i < 2 && ok; ++i) {
      MDB_val key{keys[i].size(), keys[i].data()};
      MDB_val value{values[i]->size(), const_cast<char*>(values[i]->data())};
      ok = mdb_put(txn, dbi, &key, &value, 0) == 0;
    }
    if (!ok || mdb_txn_commit(txn) != 0) state.SkipWithError("LMDB put failed");
  }
  Finish(state, name, start);
  mdb_env_close(env);
}
#endif

#if BRANNOCK_BENCH_ROCKSDB
// RocksDB: the two records put in one write, its journal on, not synced.
void RocksdbPeer(benchmark::State& state, const std::string& name, bool oneCore) {
  OneCore core(oneCore);  // its background threads start with the database
  const SampleRecords& sample = Sample();
  const std::string path = gFolder + "/rocksdb";
  std::system(("rm -rf '" + path + "'").c_str());
  rocksdb::Options options;
  options.create_if_missing = true;
  rocksdb::DB* db = nullptr;
  if (!rocksdb::DB::Open(options, path, &db).ok()) {
    state.SkipWithError("cannot make the RocksDB database");
    return;
  }
  rocksdb::WriteOptions write;  // sync off, journal on
  int n = 0;
  Start start;
  for (auto _ : state) {
    rocksdb::WriteBatch batch;
    batch.Put(RecordKey(n, true), sample.query);
    batch.Put(RecordKey(n, false), sample.answer);
    ++n;
    if (!db->Write(write, &batch).ok()) state.SkipWithError("RocksDB write failed");
  }
  Finish(state, name, start);
  delete db;
}
#endif

// The storage's SQL for one exchange, without the library: in one
// transaction, the two names looked up (missing) and the two rows inserted.
// Also without the index that keeps each storage's elements in order (one
// page less per commit), to show what that index costs.
void StorageSqlFloor(benchmark::State& state, const char* name, bool orderIndex) {
  const SampleRecords& sample = Sample();
  std::string schema =
      "CREATE TABLE element(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
      "type INTEGER NOT NULL, crc INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(parent, name)); "
      "INSERT INTO element(parent, name, type, crc, data) VALUES (0, 'Messages', 1, 0, x'');";
  if (orderIndex) schema += "CREATE INDEX element_order ON element(parent, id);";
  sqlite3* db = OpenDatabase(state, orderIndex ? "sql.db" : "sql-no-order.db", schema.c_str());
  if (!db) return;
  sqlite3_stmt* begin = Prepare(db, "BEGIN");
  sqlite3_stmt* find = Prepare(db, "SELECT id, type, name, length(data) FROM element WHERE parent = ?1 AND name = ?2 AND id > 0");
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, 2, ?3, ?4)");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  int n = 0;
  Start start;
  for (auto _ : state) {
    char input[32], output[32];
    std::snprintf(input, sizeof input, "%04d_P_Input", n);
    std::snprintf(output, sizeof output, "%04d_P_Output", n++);
    bool ok = Step(begin, SQLITE_DONE);
    for (const char* name : {input, output}) {
      sqlite3_bind_int64(find, 1, 1);
      sqlite3_bind_text(find, 2, name, -1, SQLITE_STATIC);
      ok = ok && Step(find, SQLITE_DONE);
    }
    const std::string* data[] = {&sample.answer, &sample.query};
    const char* names[] = {input, output};
    for (int i = 0; i < 2; ++i) {
      sqlite3_bind_int64(insert, 1, 1);
      sqlite3_bind_text(insert, 2, names[i], -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, 0);
      sqlite3_bind_blob(insert, 4, data[i]->data(), int(data[i]->size()), SQLITE_STATIC);
      ok = ok && Step(insert, SQLITE_DONE);
    }
    if (!(ok && Step(commit, SQLITE_DONE))) state.SkipWithError("the storage's SQL failed");
  }
  Finish(state, name, start);
  for (sqlite3_stmt* s : {begin, find, insert, commit}) sqlite3_finalize(s);
  sqlite3_close(db);
}

// Loopback exchanges recorded by several threads at once, each its own
// exchanges (a processor class per thread), into one file or a file each.
constexpr int kThreadExchanges = 2000;

// Exchanges per second of all threads together; `cpu` is the process's CPU
// time per exchange, in seconds.
double RecordInThreads(int threads, bool shared, bool oneCore, double* cpu) {
  OneCore core(oneCore);  // the threads started here are held with this one
  std::vector<std::unique_ptr<RecordFile>> files;
  for (int i = 0; i < (shared ? 1 : threads); ++i)
    files.push_back(std::make_unique<RecordFile>("threads" + std::to_string(i) + ".vst"));
  std::atomic<bool> ok{true};
  Start start;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      RecordFile& file = *files[shared ? 0 : size_t(t)];
      bench::Parameters parameters;
      VelIComSidlStreamTube* tube = LiveTube(parameters, false);
      char processor[16];
      std::snprintf(processor, sizeof processor, "P%d", t);
      parameters.Set("SidlProcessorClass", processor);
      PLMMaintenanceMessageStorage storage(file.messages);
      for (int n = 0; n < kThreadExchanges && tube; ++n) {
        VelOmyStreamHandler* answer = storage.GetMessageStream(
            PLMMaintenanceMessageStreamId(processor, n, PLMMaintenanceInputMessage));
        VelOmyStreamHandler* query = storage.GetMessageStream(
            PLMMaintenanceMessageStreamId(processor, n, PLMMaintenanceOutputMessage));
        if (!answer || !query) {
          ok = false;
          break;
        }
        VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(tube, parameters.Get(), answer, query, 0);
        answer->Release();
        query->Release();
        if (!BenchExchange(recorder, n)) ok = false;
        recorder->Release();
      }
      if (tube) tube->Release();
      else ok = false;
    });
  }
  for (std::thread& w : workers) w.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count();
  *cpu = (CpuSeconds() - start.cpu) / (double(threads) * kThreadExchanges);
  return ok ? double(threads) * kThreadExchanges / seconds : 0.0;
}

std::map<std::string, std::vector<double>> gThreadRounds;  // exchanges per second, all threads together
std::map<std::string, double> gThreadRates;                // their medians
std::map<std::string, std::vector<double>> gThreadCpuRounds;  // CPU seconds per exchange
std::map<std::string, double> gThreadCpu;                     // their medians

void Threads(benchmark::State& state, const char* name, int threads, bool shared, bool oneCore) {
  double rate = 0, cpu = 0;
  for (auto _ : state) rate = RecordInThreads(threads, shared, oneCore, &cpu);
  if (rate <= 0) state.SkipWithError("a recording failed");
  gThreadRounds[name].push_back(rate);
  gThreadCpuRounds[name].push_back(cpu);
  state.counters["exchanges/s"] = rate;
}

// The hand-off floor, in microseconds: `roundTrip`, a thread wakes another
// through a condition variable and sleeps until that one wakes it back;
// `wake`, what the waking thread itself spends per sleeping thread it wakes
// (7 of them, each on a condition variable of its own).
struct HandOff {
  double roundTrip = 0;
  double wake = 0;
};
std::vector<HandOff> gHandOffRounds;

HandOff MeasureHandOff() {
  constexpr int kTrips = 5000;
  HandOff result;
  {
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;
    std::thread other([&] {
      for (int i = 0; i < kTrips; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return turn == 1; });
        turn = 0;
        changed.notify_one();
      }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTrips; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      turn = 1;
      changed.notify_one();
      changed.wait(lock, [&] { return turn == 0; });
    }
    result.roundTrip = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kTrips;
    other.join();
  }
  {
    constexpr int kSleepers = 7, kWakes = 300;
    std::mutex mutex;
    std::condition_variable wake[kSleepers];
    int generation[kSleepers] = {};
    std::atomic<int> woken{0};
    std::vector<std::thread> sleepers;
    for (int k = 0; k < kSleepers; ++k)
      sleepers.emplace_back([&, k] {
        for (int seen = 0; seen < kWakes;) {
          std::unique_lock<std::mutex> lock(mutex);
          wake[k].wait(lock, [&] { return generation[k] != seen; });
          seen = generation[k];
          lock.unlock();
          ++woken;
        }
      });
    double spent = 0;
    for (int i = 0; i < kWakes; ++i) {
      // Until every sleeper is asleep again: each is waiting, its mutex let go.
      while (woken.load() < i * kSleepers) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (int& g : generation) ++g;
      }
      const auto start = std::chrono::steady_clock::now();
      for (std::condition_variable& w : wake) w.notify_one();
      spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    for (std::thread& t : sleepers) t.join();
    result.wake = spent / (kWakes * kSleepers);
  }
  return result;
}

void HandOffFloor(benchmark::State& state) {
  HandOff h;
  for (auto _ : state) h = MeasureHandOff();
  gHandOffRounds.push_back(h);
  state.counters["round trip us"] = h.roundTrip;
  state.counters["wake us"] = h.wake;
}

bool Has(const std::string& name) {
  auto it = gTimes.find(name);
  return it != gTimes.end() && it->second.wall > 0;
}
double WallMicros(const std::string& name) { return Has(name) ? gTimes[name].wall * 1e6 / kExchanges : 0.0; }
double CpuMicros(const std::string& name) { return Has(name) ? gTimes[name].cpu * 1e6 / kExchanges : 0.0; }

// One line per peer: ours over theirs, in wall and in CPU time.
void Ratios(const std::string& ours, const std::vector<std::pair<std::string, const char*>>& peers) {
  for (const auto& [peer, goal] : peers) {
    if (!Has(peer)) {
      const char* why = "not run";
#if !BRANNOCK_BENCH_LMDB
      if (peer.rfind("lmdb", 0) == 0) why = "skipped: built without liblmdb-dev";
#endif
#if !BRANNOCK_BENCH_ROCKSDB
      if (peer.rfind("rocksdb", 0) == 0) why = "skipped: built without librocksdb-dev";
#endif
      std::printf("  %-34s %s\n", peer.c_str(), why);
      continue;
    }
    std::printf("  %-34s wall %6.2f x   cpu %6.2f x   %s\n", peer.c_str(), WallMicros(ours) / WallMicros(peer),
                CpuMicros(ours) / CpuMicros(peer), goal);
  }
}

void Summary(int rounds) {
  for (const auto& [name, all] : gRounds) {
    std::vector<double> wall, cpu;
    for (const Times& t : all) {
      wall.push_back(t.wall);
      cpu.push_back(t.cpu);
    }
    gTimes[name] = Times{Median(wall), Median(cpu)};
  }
  for (const auto& [name, all] : gThreadRounds) gThreadRates[name] = Median(all);
  for (const auto& [name, all] : gThreadCpuRounds) gThreadCpu[name] = Median(all);
  std::printf("\nmedians of %d rounds, every run in each round\n", rounds);
  cpu_set_t mask;
  int cores = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 0;
  std::printf("\n%d cores free to this process (one core in the runs marked so)\n", cores);
  std::printf("\n%-34s %12s %12s %12s\n", "run", "exchanges/s", "wall us", "cpu us");
  for (const auto& [name, t] : gTimes)
    std::printf("%-34s %12.0f %12.2f %12.2f\n", name.c_str(), t.wall > 0 ? kExchanges / t.wall : 0.0,
                WallMicros(name), CpuMicros(name));
  const double loopCost = WallMicros("loopback recorded") - WallMicros("loopback");
  const double tcpCost = WallMicros("tcp recorded") - WallMicros("tcp");
  std::printf("\nrecorder cost per exchange (storage included): loopback %.2f us, tcp %.2f us\n", loopCost, tcpCost);
  std::printf("\nrecorded loopback exchange over each peer (ours / theirs):\n");
  Ratios("loopback recorded", {{"pwrite floor", ""},
                               {"protobuf appended", ""},
                               {"lmdb put", ""},
                               {"rocksdb put", "(goal: at most 3 in wall)"},
                               {"sqlite insert floor", "(goal: at most 1.5 in wall and in cpu)"},
                               {"storage SQL floor", ""},
                               {"storage SQL, no order index", ""},
                               {"storage floor", ""},
                               {"storage floor, 8 per write-back", ""}});
  std::printf("the same, the process held to one core:\n");
  Ratios("loopback recorded, one core", {{"protobuf appended, one core", ""},
                                         {"lmdb put, one core", ""},
                                         {"rocksdb put, one core", ""},
                                         {"sqlite insert floor, one core", "(goal: at most 1.5 in wall and in cpu)"}});
  if (!gThreadRates.empty()) {
    const double one = gThreadRates["1 thread"];
    std::printf("\nrecorded loopback exchanges/s, all threads together:\n");
    for (const auto& [name, value] : gThreadRates)
      std::printf("  %-30s %10.0f  (%.2f x one thread)   cpu %6.2f us/exchange\n", name.c_str(), value,
                  one > 0 ? value / one : 0.0, gThreadCpu[name] * 1e6);
    std::printf("goals: 8 threads into one file >= 3 x one thread; 8 threads into 8 files >= 5 x one thread\n");
  }
  if (!gHandOffRounds.empty()) {
    std::vector<double> trip, wake;
    for (const HandOff& h : gHandOffRounds) {
      trip.push_back(h.roundTrip);
      wake.push_back(h.wake);
    }
    std::printf("\nthread hand-off floor: a round trip between two threads (one wake each way) %.1f us;\n"
                "the waker's own cost per sleeping thread it wakes %.1f us; one recorded exchange of one\n"
                "thread %.1f us. A thread that waits at EndStream for a commit another thread makes pays\n"
                "one such wake per exchange; the thread that commits pays the waker's cost for each.\n",
                Median(trip), Median(wake), gThreadRates["1 thread"] > 0 ? 1e6 / gThreadRates["1 thread"] : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/recording_bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gFolder = folder;
  VelComSidlServerProcess server;
  if (FAILED(server.Start(VelComSidlServerProcess::ProgramBeside()))) {
    std::fprintf(stderr, "cannot start %s\n", VelComSidlServerProcess::ProgramBeside().c_str());
    return 1;
  }
  gPort = server.Port();

  // --rounds=N (default 5): every benchmark runs once per round.
  int rounds = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  using Run = std::function<void(benchmark::State&)>;
  auto add = [](const std::string& name, Run run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& s) { run(s); })
        ->Iterations(kExchanges)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  struct ThreadRun {
    const char* name;
    int threads;
    bool shared;
    bool oneCore;
  };
  static const ThreadRun runs[] = {{"1 thread", 1, true, false},
                                   {"2 threads, one file", 2, true, false},
                                   {"4 threads, one file", 4, true, false},
                                   {"8 threads, one file", 8, true, false},
                                   {"8 threads, one file, one core", 8, true, true},
                                   {"8 threads, 8 files", 8, false, false}};
  // Every run once per round, the rounds one after another.
  for (int round = 0; round < rounds; ++round) {
    add("loopback", [](benchmark::State& s) { Plain(s, "loopback", false); });
    add("tcp", [](benchmark::State& s) { Plain(s, "tcp", true); });
    add("tcp recorded", [](benchmark::State& s) { Recorded(s, "tcp recorded", true, false); });
    add("storage SQL floor", [](benchmark::State& s) { StorageSqlFloor(s, "storage SQL floor", true); });
    add("storage SQL, no order index",
        [](benchmark::State& s) { StorageSqlFloor(s, "storage SQL, no order index", false); });
    add("storage floor", StorageFloor);
    add("storage floor, 8 per write-back",
        [](benchmark::State& s) { StorageBatchFloor(s, "storage floor, 8 per write-back", 8); });
    add("pwrite floor", PwriteFloor);
    // The goals' runs, each peer beside ours, free and on one core.
    for (bool one : {false, true}) {
      const std::string suffix = one ? ", one core" : "";
      add("loopback recorded" + suffix,
          [=](benchmark::State& s) { Recorded(s, "loopback recorded" + suffix, false, one); });
      add("sqlite insert floor" + suffix,
          [=](benchmark::State& s) { SqliteInsertFloor(s, "sqlite insert floor" + suffix, one); });
      add("protobuf appended" + suffix,
          [=](benchmark::State& s) { ProtobufPeer(s, "protobuf appended" + suffix, one); });
#if BRANNOCK_BENCH_LMDB
      add("lmdb put" + suffix, [=](benchmark::State& s) { LmdbPeer(s, "lmdb put" + suffix, one); });
#endif
#if BRANNOCK_BENCH_ROCKSDB
      add("rocksdb put" + suffix, [=](benchmark::State& s) { RocksdbPeer(s, "rocksdb put" + suffix, one); });
#endif
    }
    for (const ThreadRun& r : runs)
      benchmark::RegisterBenchmark(r.name,
                                   [&r](benchmark::State& s) { Threads(s, r.name, r.threads, r.shared, r.oneCore); })
          ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("thread hand-off floor", HandOffFloor)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  Summary(rounds);
  std::string cleanup = "rm -rf '" + gFolder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
