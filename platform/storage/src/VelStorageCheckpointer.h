// Checkpoints one storage file's journal into the file in the background,
// on a connection and a thread of its own, so that the writer's commits do
// not wait for a checkpoint's syncs. The writer signals it when the journal
// has grown (Signal, cheap); the thread starts on the first signal and
// stops when the object is destroyed.
//
// fork(): a checkpoint step holds a process-wide gate, which fork() takes
// first (pthread_atfork), so that a child is never forked while the thread
// is inside SQLite (whose process-wide locks it would find held for ever).
// In a child the thread does not exist: the object must then be left alone,
// never destroyed (Abandon).
#ifndef VelStorageCheckpointer_h
#define VelStorageCheckpointer_h

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class VelStorageCheckpointer {
 public:
  // For the file at `path`; `fullSync` as the writer's setting.
  VelStorageCheckpointer(std::string path, bool fullSync);
  // Stops the thread (after the checkpoint under way) and closes its connection.
  ~VelStorageCheckpointer();
  VelStorageCheckpointer(const VelStorageCheckpointer&) = delete;
  VelStorageCheckpointer& operator=(const VelStorageCheckpointer&) = delete;

  // The journal has grown: checkpoint it soon. False when the thread could
  // not be started (the writer then checkpoints itself).
  bool Signal();

 private:
  void _Run();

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
