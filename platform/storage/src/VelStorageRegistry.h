// The storage files open in this process, by device and inode, so that every
// open of one file in this process shares one connection and one set of
// open streams.
#ifndef VelStorageRegistry_h
#define VelStorageRegistry_h

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

class VelStorageFile;

class VelStorageRegistry {
 public:
  // The one registry of the process (never destroyed: files may close at exit).
  static VelStorageRegistry& Instance();

  // Held for the whole of one open, so that a file is never opened twice.
  std::mutex& Mutex() { return _mutex; }
  // The file open as (device, inode), or null; forgets the files closed meanwhile.
  std::shared_ptr<VelStorageFile> Find(dev_t device, ino_t inode);
  void Add(dev_t device, ino_t inode, const std::shared_ptr<VelStorageFile>& file);

 private:
  VelStorageRegistry() = default;
  void _Prune();

  std::mutex _mutex;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<VelStorageFile>> _files;
};

#endif
