// Clang's thread-safety annotations, and the storage runtime's mutex
// annotated as a capability, so that a build with -Wthread-safety checks at
// compile time that every member marked VEL_GUARDED_BY(mutex) is touched
// only with the mutex held and every function marked VEL_REQUIRES(mutex)
// is called only so. Off Clang the annotations expand to nothing.
//
// The mutex is a plain one: a function that holds it never calls one that
// takes it (the annotations say which is which: public calls take it,
// VEL_EXCLUDES; private helpers run under it, VEL_REQUIRES).
#ifndef VelStorageThreadSafety_h
#define VelStorageThreadSafety_h

#include <mutex>

#if defined(__clang__)
#define VEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VEL_THREAD_ANNOTATION(x)
#endif

#define VEL_CAPABILITY(x) VEL_THREAD_ANNOTATION(capability(x))
#define VEL_SCOPED_CAPABILITY VEL_THREAD_ANNOTATION(scoped_lockable)
#define VEL_GUARDED_BY(x) VEL_THREAD_ANNOTATION(guarded_by(x))
#define VEL_PT_GUARDED_BY(x) VEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define VEL_REQUIRES(...) VEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VEL_EXCLUDES(...) VEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VEL_ACQUIRE(...) VEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VEL_RELEASE(...) VEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VEL_RETURN_CAPABILITY(x) VEL_THREAD_ANNOTATION(lock_returned(x))
#define VEL_NO_THREAD_SAFETY_ANALYSIS VEL_THREAD_ANNOTATION(no_thread_safety_analysis)

// A std::mutex the analysis knows as a capability.
class VEL_CAPABILITY("mutex") VelStorageMutex {
 public:
  VelStorageMutex() = default;
  VelStorageMutex(const VelStorageMutex&) = delete;
  VelStorageMutex& operator=(const VelStorageMutex&) = delete;

  void Lock() VEL_ACQUIRE() { _mutex.lock(); }
  void Unlock() VEL_RELEASE() { _mutex.unlock(); }

 private:
  std::mutex _mutex;
};

// Holds a VelStorageMutex for its scope.
class VEL_SCOPED_CAPABILITY VelStorageMutexLock {
 public:
  explicit VelStorageMutexLock(VelStorageMutex& mutex) VEL_ACQUIRE(mutex) : _mutex(mutex) { _mutex.Lock(); }
  ~VelStorageMutexLock() VEL_RELEASE() { _mutex.Unlock(); }
  VelStorageMutexLock(const VelStorageMutexLock&) = delete;
  VelStorageMutexLock& operator=(const VelStorageMutexLock&) = delete;

 private:
  VelStorageMutex& _mutex;
};

#endif
