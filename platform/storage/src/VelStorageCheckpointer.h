// Checkpoints one storage file's journal into the file in the background,
// on a connection and a thread of its own, so that the writer's commits do
// not wait for a checkpoint's syncs. The writer tells it after each commit
// how large the journal is (Grown, cheap); a checkpoint is asked for once
// per kEveryPages pages written since the last one was asked for, never on
// every commit, so that its syncs and its copies of pages into the file
// are paid once per many commits (a page written by many commits is copied
// once). The thread starts on the first request and stops when the object
// is destroyed. Without the thread, the writer checkpoints itself on the
// same schedule; with it, the writer steps in only when the journal has
// grown by kWriterPages since the writer last did.
//
// fork(): a checkpoint step holds a process-wide gate, which fork() takes
// first (pthread_atfork), so that a child is never forked while the thread
// is inside SQLite (whose process-wide locks it would find held for ever).
// In a child the thread does not exist: the object must then be left alone,
// never destroyed (Abandon).
#ifndef VelStorageCheckpointer_h
#define VelStorageCheckpointer_h

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

class VelStorageCheckpointer {
 public:
  // For the file at `path`; `fullSync` as the writer's setting.
  VelStorageCheckpointer(std::string path, bool fullSync);
  // Stops the thread (after the checkpoint under way) and closes its connection.
  ~VelStorageCheckpointer();
  VelStorageCheckpointer(const VelStorageCheckpointer&) = delete;
  VelStorageCheckpointer& operator=(const VelStorageCheckpointer&) = delete;

  // Pages written to the journal since the last request, after which a
  // checkpoint is asked for; and after which the writer checkpoints itself.
  static constexpr int kEveryPages = 1024;
  static constexpr int kWriterPages = 8192;

  // Called by the writer after each commit on `db` (its wal hook): the
  // journal of database `name` holds `pages` pages. Asks for a checkpoint,
  // or runs one on `db`, when the schedule above says so.
  void Grown(sqlite3* db, const char* name, int pages);

  // How many checkpoints were asked for so far (for tests).
  uint64_t Requests() const { return _requests; }

 private:
  // Wakes the thread; false when it could not be started.
  bool _Signal();
  void _Run();

  // The writer's side (called on the writer's connection, under its lock).
  int _askedAt = 0;   // journal pages when a checkpoint was last asked for
  int _writerAt = 0;  // journal pages when the writer last checkpointed itself
  uint64_t _requests = 0;

  const std::string _path;
  const bool _fullSync;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _wanted = false;
  bool _stopping = false;
  bool _failed = false;
  std::thread _thread;
};

#endif
