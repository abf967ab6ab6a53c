// The current session record manager of the process, and the interface
// identifiers of the session record management interfaces.
#include "VelOmySessionRecordServices.h"

#include <mutex>

#include "VelIOmyOfflineDataAccess.h"
#include "VelIOmyTubeFactory.h"

// Holds one session record manager for the whole process, with a reference of its own, and opens
// the local vault storage through it. The pointer is read and swapped under one mutex, while calls
// into the manager's own work are made outside it.
VelImplementInterface(VelIOmySessionRecordManager, VelMakeIID(0x56656c4f, 0x6d790000, 0x53657373, 0x52656331),
                      VelBaseUnknown)
VelImplementInterface(VelIOmyTubeFactory, VelMakeIID(0x56656c4f, 0x6d790000, 0x54756265, 0x46616331),
                      VelBaseUnknown)
VelImplementInterface(VelIOmyOfflineDataAccess, VelMakeIID(0x56656c4f, 0x6d790000, 0x4f66666c, 0x44617431),
                      VelBaseUnknown)

namespace {
std::mutex& CurrentMutex() {
  static std::mutex mutex;
  return mutex;
}
VelIOmySessionRecordManager* current = nullptr;
}  // namespace

void VelOmySessionRecordServices::SetCurrentManager(VelIOmySessionRecordManager* manager) {
  if (manager) manager->AddRef();
  VelIOmySessionRecordManager* old;
  {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    // The old manager is released only after the lock is freed, since its destruction could call
    // back into this class and deadlock.
    old = current;
    current = manager;
  }
  if (old) old->Release();
}

VelIOmySessionRecordManager* VelOmySessionRecordServices::GetCurrentManager() {
  std::lock_guard<std::mutex> lock(CurrentMutex());
  // Taken under the lock, so a concurrent SetCurrentManager cannot release the manager first. The
  // caller must release it.
  if (current) current->AddRef();
  return current;
}

VelOmyStorageHandler* VelOmySessionRecordServices::OpenLocalVaultStorage(unsigned long mode) {
  VelIOmySessionRecordManager* manager = GetCurrentManager();
  if (!manager) return nullptr;
  VelOmyStorageHandler* storage = manager->OpenLocalVaultStorage(mode);
  // The reference kept the manager alive during the call, even if it was replaced meanwhile.
  manager->Release();
  return storage;
}
