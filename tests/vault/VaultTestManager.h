// The session record manager of the vault tests: the record data in one
// storage file of the test's folder, its "LocalVault" sub-storage served to
// the vault, and its "Messages" sub-storage to check that nothing else is
// reached.
#ifndef VaultTestManager_h
#define VaultTestManager_h

#include <string>

#include "VelIOmySessionRecordManager.h"
#include "VelOmyStorageHandler.h"

class VaultTestManager : public VelIOmySessionRecordManager {
 public:
  explicit VaultTestManager(const std::string& recordPath);
  ~VaultTestManager() override;

  RecordMode GetRecordMode() override { return Recording; }
  HRESULT SetPathToRecordData(const char* path) override;
  HRESULT GetPathToCache(VelUnicodeString& path) override;
  VelOmyStorageHandler* OpenLocalSaveStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) override;
  VelOmyStorageHandler* OpenMessageStorage() override;

  // How many times the local vault storage was asked for.
  int localVaultOpens = 0;

 private:
  VelOmyStorageHandler* _OpenSub(const char* name, unsigned long mode);

  std::string _path;
  VelOmyStorageHandler* _record = nullptr;
};

#endif
