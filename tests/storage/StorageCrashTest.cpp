// The crash test: a child process writes and releases streams into one
// storage file and reports each stream it has released through a pipe; the
// parent kills it with SIGKILL at a seeded random moment, reopens the file,
// and checks that every reported stream reads back byte for byte and that
// SQLite's integrity check passes. The file is never open in the parent
// while a child runs (a connection never crosses fork()).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

constexpr int kNames = 40;

std::string NameOf(int index) { return "s" + std::to_string(index); }
bool InSub(int index) { return index % 2 == 1; }

// The bytes of version `version` of stream `index`: a header that names
// them, then bytes drawn from the two numbers; the size comes from them too.
std::string Content(int index, uint32_t version) {
  std::mt19937 rng(uint32_t(index) * 2654435761u ^ version * 40503u);
  std::string bytes = "v:" + std::to_string(index) + ":" + std::to_string(version) + ":";
  size_t size = rng() % 3 == 0 ? rng() % 40000 : rng() % 3000;
  for (size_t i = 0; i < size; ++i) bytes.push_back(char(rng()));
  return bytes;
}

// The version a stream's bytes say they are, or -1 when they are not one.
long VersionOf(int index, const std::string& bytes) {
  std::string prefix = "v:" + std::to_string(index) + ":";
  if (bytes.compare(0, prefix.size(), prefix) != 0) return -1;
  long version = std::strtol(bytes.c_str() + prefix.size(), nullptr, 10);
  if (version <= 0 || Content(index, uint32_t(version)) != bytes) return -1;
  return version;
}

struct Report {
  uint32_t index;
  uint32_t version;
};

// The child: writes new versions of random streams until it is killed.
[[noreturn]] void Writer(const std::string& path, uint32_t seed, std::vector<uint32_t> versions, int out) {
  std::mt19937 rng(seed);
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
  if (!root->GetStorage()) _exit(3);
  HandlerRef sub(root->OpenStorage("sub", 2, 1));
  if (!sub) _exit(4);
  for (;;) {
    int index = int(rng() % kNames);
    uint32_t version = versions[size_t(index)] + 1;
    std::string bytes = Content(index, version);
    VelOmyStorageHandler* storage = InSub(index) ? sub.get() : root.get();
    {
      StreamRef a(storage->OpenStream(NameOf(index), 2));
      StreamRef b(rng() % 2 ? storage->OpenStream(NameOf(index), 2) : nullptr);
      if (!a) _exit(5);
      VelStream* s = a->GetStream();
      if (FAILED(s->SetSize(0)) || FAILED(s->Seek(0, VEL_STREAM_SEEK_SET, nullptr))) _exit(6);
      // Written in pieces, through both handlers when there are two.
      size_t half = bytes.size() / 2;
      if (FAILED(s->Write(bytes.data(), uint32_t(half), nullptr))) _exit(7);
      VelStream* second = b ? b->GetStream() : s;
      if (FAILED(second->Write(bytes.data() + half, uint32_t(bytes.size() - half), nullptr))) _exit(7);
      if (b && rng() % 2) {
        if (FAILED(b->GetStream()->Commit())) _exit(8);
      }
    }  // the last release writes the stream back
    versions[size_t(index)] = version;
    Report report{uint32_t(index), version};
    if (write(out, &report, sizeof report) != ssize_t(sizeof report)) _exit(9);
  }
}

// Checks the file after a kill against what the children reported.
void Check(const std::string& path, const std::vector<uint32_t>& versions, uint32_t seed) {
  {
    VelReportCapture reports;
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    ASSERT_NE(root->GetStorage(), nullptr) << "seed " << seed;
    HandlerRef sub(root->OpenStorage("sub", VEL_STG_READ, 1));
    for (int index = 0; index < kNames; ++index) {
      VelOmyStorageHandler* storage = InSub(index) ? sub.get() : root.get();
      uint32_t reported = versions[size_t(index)];
      if (!storage || !storage->HasStream(NameOf(index))) {
        ASSERT_EQ(reported, 0u) << "stream " << index << " lost; seed " << seed;
        continue;
      }
      std::string bytes = ReadStream(storage, NameOf(index));
      // The last reported version, or the next one if the child was killed
      // after its write-back but before its report.
      long found = bytes.empty() ? 0 : VersionOf(index, bytes);
      ASSERT_TRUE(found == long(reported) || found == long(reported) + 1)
          << "stream " << index << " holds version " << found << ", reported " << reported << "; seed " << seed;
    }
    ASSERT_EQ(reports.Count(), 0u) << reports.reports[0].message << "; seed " << seed;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  ASSERT_EQ(verdict, "ok") << "seed " << seed;
}

TEST(StorageCrash, ReleasedStreamsSurviveSigkill) {
  uint32_t base = 20261222;
  if (const char* text = std::getenv("BRANNOCK_CRASH_SEED")) base = uint32_t(std::strtoul(text, nullptr, 10));
  int kills = 220;
  if (const char* text = std::getenv("BRANNOCK_CRASH_KILLS")) kills = std::atoi(text);

  VelTestFolder folder;
  std::string path = folder.File("crash.stg");
  std::vector<uint32_t> versions(kNames, 0);
  int reportsSeen = 0;
  for (int round = 0; round < kills; ++round) {
    uint32_t seed = base + uint32_t(round);
    std::mt19937 rng(seed * 7919u);
    int waitFor = int(rng() % 24);           // released streams before the kill
    int spin = int(rng() % 1500);            // then microseconds more
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(path, seed, versions, fds[1]);
    }
    close(fds[1]);
    Report report;
    int seen = 0;
    bool ended = false;
    while (seen < waitFor) {
      ssize_t n = read(fds[0], &report, sizeof report);
      if (n != ssize_t(sizeof report)) {
        ended = true;
        break;
      }
      versions[report.index] = report.version;
      ++seen;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // What reached the pipe before the kill was released.
    while (read(fds[0], &report, sizeof report) == ssize_t(sizeof report)) {
      versions[report.index] = report.version;
      ++seen;
    }
    close(fds[0]);
    ASSERT_FALSE(ended && !WIFSIGNALED(status)) << "the writer failed (exit " << WEXITSTATUS(status)
                                                << "); seed " << seed;
    reportsSeen += seen;
    Check(path, versions, seed);
    if (HasFatalFailure()) {
      std::fprintf(stderr, "crash test failed at seed %u (BRANNOCK_CRASH_SEED=%u reproduces from round 0)\n", seed,
                   base);
      return;
    }
  }
  EXPECT_GT(reportsSeen, kills);  // the children did write
}

}  // namespace
