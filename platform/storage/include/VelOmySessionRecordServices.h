// Process-wide access to the session's recorded data: the client makes one
// session record manager current, and the platform's services (the vault)
// reach its storages through here.
#ifndef VelOmySessionRecordServices_h
#define VelOmySessionRecordServices_h

#include "VelIOmySessionRecordManager.h"
#include "VelOmyStorageHandler.h"

class VEL_STORAGE_API VelOmySessionRecordServices {
 public:
  // Makes `manager` current (a reference is held; null forgets it).
  static void SetCurrentManager(VelIOmySessionRecordManager* manager);
  // The current manager with a new reference, or null.
  static VelIOmySessionRecordManager* GetCurrentManager();
  // The current manager's local vault storage, one reference for the
  // caller; null when no manager is current or it has no such storage.
  static VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode);
};

#endif
