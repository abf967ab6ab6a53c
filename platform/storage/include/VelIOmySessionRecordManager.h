// The session record manager: where a session's recorded data lives (the
// record storage and its sub-storages "Messages", "LocalSave" and
// "LocalVault", the cache folder) and whether the session records. Each
// storage handler it opens carries one reference for the caller.
#ifndef VelIOmySessionRecordManager_h
#define VelIOmySessionRecordManager_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelOmyStorageHandler.h"
#include "VelUnicodeString.h"
#include "VelVar.h"

class VEL_STORAGE_API VelIOmySessionRecordManager : public VelBaseUnknown {
  VelDeclareInterface;

  // What a session does with its exchanges.
  enum RecordMode {
    RecordModeUnknown = 0,
    NoRecording = 1,  // the default manager: nothing is recorded
    Recording = 2,
    Replaying = 3
  };

  // What the manager does with the session's exchanges (NoRecording for the default manager,
  // Recording, Replaying).
  virtual RecordMode GetRecordMode() = 0;
  // Sets the record data: `path` must be an existing file that the process may write (an empty file
  // for a new recording). E_INVALIDARG, nothing changed, for a missing or read-only path. The first
  // storage is opened at the first use; a later call moves only the cache path.
  virtual HRESULT SetPathToRecordData(const char* path) = 0;
  // The cache folder, "Cache" beside the record data file (named, not made).
  virtual HRESULT GetPathToCache(VelUnicodeString& path) = 0;
  // The storage "LocalSave" of the record data, opened in `mode` (VEL_STG_READ, ...): one reference
  // for the caller, or null (with a report) when it cannot be opened.
  virtual VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long mode) = 0;
  // The storage "LocalVault" of the record data, as OpenLocalSaveStorage. It fails once the manager
  // is gone.
  virtual VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) = 0;
  // The storage "Messages" that holds the recorded exchanges, one reference for the caller, or
  // null.
  virtual VelOmyStorageHandler* OpenMessageStorage() = 0;
};

// Holds one reference on a session record manager.
typedef VelVar<VelIOmySessionRecordManager> VelIOmySessionRecordManager_var;

#endif
