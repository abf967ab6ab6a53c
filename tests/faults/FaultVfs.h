// A test-only SQLite VFS that wraps the default one and fails the Nth call
// of one kind (open, read, write, truncate, sync, lock, file size, delete)
// with the error a real file system gives for it: once, for a while (a disk
// that fills and gets room again), or that call and every later one. While installed it is the default VFS, so
// every connection the storage runtime makes goes through it.
//
// SQLite's waits for a lock pass through it too: a lock it refused is
// retried at once (a test never sleeps for a fault), a lock that another
// connection holds is waited for as SQLite asks.
#ifndef FaultVfs_h
#define FaultVfs_h

#include <cstdint>

enum class FaultKind { kOpen, kRead, kWrite, kTruncate, kSync, kLock, kFileSize, kDelete };
constexpr int kFaultKinds = 8;

const char* FaultKindName(FaultKind kind);

class FaultVfs {
 public:
  // Registers the shim as the default VFS; the destructor puts the
  // previous default back.
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  static constexpr int64_t kForever = -1;
  // From now on, counts the calls of `kind` and fails `count` of them from
  // the `nth` (from 1) on; kForever: every one from the `nth` on. Resets
  // all counts.
  void Arm(FaultKind kind, int64_t nth, int64_t count);
  // Counts calls without failing any.
  void Disarm();
  // The calls of `kind` counted since the last Arm or Disarm.
  int64_t Calls(FaultKind kind) const;
  // The calls failed since the last Arm.
  int64_t Failed() const;

  // Blocks until a caller has begun to wait for a lock that another
  // connection holds (true), or until StopAwaiting (false when none had),
  // since the last Arm or Disarm.
  bool AwaitLockWait();
  void StopAwaiting();
};

#endif
