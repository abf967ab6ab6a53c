// Readers beside a writer at work, each in a process of its own: the writer
// commits exchanges while readers open the file, list it and read what they
// listed, again and again. A reader reads the last state committed before
// its open (or a later one), never takes the writer's journal for one left
// behind (no recovery, no "needs recovery"), and never makes the writer
// fail. The counts are bounded; the processes wait on each other through
// pipes, never by sleeping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "VelReportCapture.h"
#include "VelTestFolder.h"

namespace {

constexpr int kExchanges = 300;
constexpr int kReaders = 6;
constexpr int kOpensPerReader = 100;

std::string Name(int exchange, const char* side) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d_P_%s", exchange, side);
  return name;
}

std::string Bytes(const std::string& name) { return name + std::string(3000, char('a' + name[3] % 16)); }

// A process that runs `body`, its words carried back through a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

template <class Body>
Child Spawn(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    close(fds[0]);
    std::string words = body();
    ssize_t written = write(fds[1], words.data(), words.size());
    _exit(written == ssize_t(words.size()) ? 0 : 1);
  }
  close(fds[1]);
  child.out = fds[0];
  return child;
}

// What the child said ("" when all went well), once it has ended.
std::string Wait(Child child) {
  std::string words;
  char buffer[1024];
  ssize_t n;
  while ((n = read(child.out, buffer, sizeof buffer)) > 0) words.append(buffer, size_t(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) words += "(the process did not end well)";
  return words;
}

std::string Reports(const VelReportCapture& reports) {
  std::string all;
  for (const auto& r : reports.reports) all += r.message + "\n";
  return all;
}

// The writer of a live recording, in a process of its own, with the pipes
// the other processes wait on: the writer closes `started` once they may
// begin, and keeps its file open until this process closes `done`.
struct LiveWriter {
  int started[2] = {-1, -1};
  int done[2] = {-1, -1};
  Child child;
};

// Opens the file at `path` for recording and runs `write(messages, begin)`
// on its "Messages" storage; `write` calls `begin()` when the others may
// begin and answers "" or what went wrong.
template <class Write>
LiveWriter SpawnWriter(const std::string& path, Write write) {
  LiveWriter w;
  if (pipe(w.started) != 0 || pipe(w.done) != 0) return w;
  w.child = Spawn([&]() -> std::string {
    close(w.started[0]);
    close(w.done[1]);
    VelReportCapture reports;
    std::string failed;
    {
      HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
      HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
      if (!messages) return "the writer cannot open its file\n" + Reports(reports);
      bool begun = false;
      auto begin = [&] {
        if (!begun) close(w.started[1]);
        begun = true;
      };
      failed = write(messages.get(), begin);
      begin();  // a writer that failed keeps no one waiting
      char end;
      if (read(w.done[0], &end, 1) < 0) failed += "cannot wait for the others\n";
    }
    return failed + Reports(reports);
  });
  close(w.started[1]);
  close(w.done[0]);
  return w;
}

// Lets the writer close its file; what it said once it has ended.
std::string EndWriter(LiveWriter& w) {
  close(w.started[0]);
  close(w.done[1]);
  return Wait(w.child);
}

TEST(StorageLiveWriter, ReadersReadTheLastCommitAndNeverFailTheWriter) {
  VelTestFolder folder;
  const std::string path = folder.File("live.rec");
  // The exchanges committed so far, shared by the processes.
  auto* committed = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(committed, MAP_FAILED);
  new (committed) std::atomic<int>(0);
  LiveWriter writer = SpawnWriter(path, [&](VelOmyStorageHandler* messages, auto begin) -> std::string {
    for (int i = 1; i <= kExchanges; ++i) {
      for (const char* side : {"Output", "Input"})
        if (!WriteStream(messages, Name(i, side), Bytes(Name(i, side))))
          return "the writer failed at exchange " + std::to_string(i) + "\n";
      committed->store(i);
      if (i == 1) begin();  // the readers may begin
    }
    return "";
  });

  std::vector<Child> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(Spawn([&]() -> std::string {
      close(writer.done[1]);
      char go;
      if (read(writer.started[0], &go, 1) < 0) return "cannot wait for the writer\n";
      VelReportCapture reports;
      std::string failed;
      for (int n = 0; n < kOpensPerReader && failed.empty(); ++n) {
        const int before = committed->load();
        HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
        HandlerRef messages(root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr);
        if (!messages) {
          failed = "open " + std::to_string(n) + " failed\n";
          break;
        }
        std::vector<std::pair<std::u16string, uint32_t>> listed;
        STATSTG element;
        int rc;
        for (int restart = 1; (rc = messages->GetStorage()->EnumElements(element, restart)) == 0; restart = 0)
          listed.emplace_back(element.name, element.type);
        if (rc != 1) failed = "listing " + std::to_string(n) + " failed\n";
        if (listed.size() < size_t(2 * before))
          failed += "listing " + std::to_string(n) + " shows " + std::to_string(listed.size()) + " streams of " +
                    std::to_string(2 * before) + " committed before it\n";
        if (!listed.empty()) {
          VelUnicodeString last;
          last.BuildFromChar16(listed.back().first.c_str());
          if (ReadStream(messages.get(), last.GetUTF8()) != Bytes(last.GetUTF8()))
            failed += "stream " + last.GetUTF8() + " does not read back\n";
        }
      }
      return failed + Reports(reports);
    }));
  }
  std::vector<std::string> said;
  for (Child& reader : readers) said.push_back(Wait(reader));
  const std::string writerSaid = EndWriter(writer);  // the readers are all done

  EXPECT_EQ(writerSaid, "") << "the writer";
  for (int r = 0; r < kReaders; ++r) EXPECT_EQ(said[size_t(r)], "") << "reader " << r;
  EXPECT_EQ(committed->load(), kExchanges);
  // Afterwards the file is one file and reads whole.
  EXPECT_NE(access((path + "-wal").c_str(), F_OK), 0);
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(messages);
  EXPECT_EQ(Enumerate(messages->GetStorage()).size(), size_t(2 * kExchanges));
  EXPECT_EQ(ReadStream(messages.get(), Name(kExchanges, "Input")), Bytes(Name(kExchanges, "Input")));
  munmap(committed, sizeof(std::atomic<int>));
}

// The pid of a process other than the caller that holds one of SQLite's lock
// bytes of the file at `path` (1 GiB into it), asked from a child process so
// that the caller's own locks count; 0 when none does.
pid_t LockHolder(const std::string& path) {
  Child probe = Spawn([&]() -> std::string {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0) return "cannot probe";
    return lock.l_type == F_UNLCK ? "0" : std::to_string(lock.l_pid);
  });
  const std::string said = Wait(probe);
  return said.find_first_not_of("0123456789") == std::string::npos ? pid_t(std::stol(said)) : -1;
}

// A reader of a live recording, then a writer of it in the same process: the
// writer's open takes no lock of the reader away, so the other process's
// writer, closing first, leaves the journal to them rather than taking it
// for its own alone.
TEST(StorageLiveWriter, ASecondOpenKeepsTheLocksOfTheFirst) {
  VelTestFolder folder;
  const std::string path = folder.File("live.rec");
  LiveWriter writer = SpawnWriter(path, [](VelOmyStorageHandler* messages, auto begin) -> std::string {
    if (!WriteStream(messages, "first", "written by the other process")) return "the writer cannot write\n";
    begin();
    return "";
  });
  char go;
  ASSERT_EQ(read(writer.started[0], &go, 1), 0);  // the writer's file is open, its first stream committed

  VelReportCapture reports;
  HandlerRef reader(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  HandlerRef readMessages(reader->OpenStorage("Messages", VEL_STG_READ, 1));
  ASSERT_TRUE(readMessages) << Reports(reports);
  EXPECT_EQ(ReadStream(readMessages.get(), "first"), "written by the other process");
  {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READWRITE, 1));
    HandlerRef messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_TRUE(messages) << Reports(reports);
    EXPECT_TRUE(WriteStream(messages.get(), "second", "written by this one"));
  }
  EXPECT_EQ(EndWriter(writer), "");
  // The other process is gone; the reader still holds its file.
  EXPECT_EQ(LockHolder(path), getpid());
  EXPECT_EQ(ReadStream(readMessages.get(), "second"), "written by this one");
  EXPECT_EQ(Reports(reports), "");
}

}  // namespace
