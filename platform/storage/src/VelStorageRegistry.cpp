// Open files are kept weakly: the registry never keeps a file open.
#include "VelStorageRegistry.h"

// Maps a file's device and inode to its open object, dropping expired entries at each Find and
// Add. Neither takes the mutex itself, so the caller must hold it across both.
VelStorageRegistry& VelStorageRegistry::Instance() {
  static VelStorageRegistry* registry = new VelStorageRegistry();
  return *registry;
}

void VelStorageRegistry::_Prune() {
  for (auto entry = _files.begin(); entry != _files.end();)
    entry = entry->second.expired() ? _files.erase(entry) : std::next(entry);
}

std::shared_ptr<VelStorageFile> VelStorageRegistry::Find(dev_t device, ino_t inode) {
  _Prune();
  auto found = _files.find({device, inode});
  // lock() can still give null if the last owner lets go after the prune.
  return found == _files.end() ? nullptr : found->second.lock();
}

void VelStorageRegistry::Add(dev_t device, ino_t inode, const std::shared_ptr<VelStorageFile>& file) {
  _Prune();
  _files[{device, inode}] = file;
}
