// The session record manager of the vault tests, derived as a recording
// library derives its own: the record data is one storage file in the
// test's folder, whose "LocalVault" sub-storage the vault serves. It counts
// how often the local vault storage is asked for, so that a test can see
// that a refused URL never reached it.
#ifndef VaultTestManager_h
#define VaultTestManager_h

#include <string>

#include "VelOmySessionRecordManagerAdapter.h"

class VaultTestManager : public VelOmySessionRecordManagerAdapter {
 public:
  // Makes the empty record data file at `recordPath` and sets it as the path.
  explicit VaultTestManager(const std::string& recordPath);

  RecordMode GetRecordMode() override { return Recording; }
  VelOmyStorageHandler* OpenLocalVaultStorage(unsigned long mode) override;

  HRESULT pathResult = E_FAIL;
  int localVaultOpens = 0;

 protected:
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString&) override { return S_OK; }
};

#endif
