// The session record manager of a session that records nothing: no record
// data, no cache, no storages. A client creates it by name; it carries the
// default tube factory and the offline data access as extensions.
#ifndef VelOmySessionDefaultManager_h
#define VelOmySessionDefaultManager_h

#include "VelIOmySessionRecordManager.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmySessionDefaultManager : public VelIOmySessionRecordManager {
  VelDeclareClass;

 public:
  VelOmySessionDefaultManager() = default;
  ~VelOmySessionDefaultManager() override = default;

  // NoRecording (1).
  RecordMode GetRecordMode() override;
  // S_OK whatever the path (null included); the path is not kept.
  HRESULT SetPathToRecordData(const char* path) override;
  // E_NOTIMPL; `path` is left as it is.
  HRESULT GetPathToCache(VelUnicodeString& path) override;
  // Null: there is nothing to open.
  VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenMessageStorage() override;
};

#endif
