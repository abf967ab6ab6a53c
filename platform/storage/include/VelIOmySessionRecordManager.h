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

  virtual RecordMode GetRecordMode() = 0;
  virtual HRESULT SetPathToRecordData(const char* path) = 0;
  virtual HRESULT GetPathToCache(VelUnicodeString& path) = 0;
  virtual VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long mode) = 0;
  virtual VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) = 0;
  virtual VelOmyStorageHandler* OpenMessageStorage() = 0;
};

typedef VelVar<VelIOmySessionRecordManager> VelIOmySessionRecordManager_var;

#endif
