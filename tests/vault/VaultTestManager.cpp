/*
 * Sets the record path only once the empty file is written, otherwise pathResult stays E_FAIL, and
 * counts vault opens.
 */
#include "VaultTestManager.h"

#include "VelTestFolder.h"

VaultTestManager::VaultTestManager(const std::string& recordPath) {
  if (VelWriteWholeFile(recordPath, "")) pathResult = SetPathToRecordData(recordPath.c_str());
}

VelOmyStorageHandler* VaultTestManager::OpenLocalVaultStorage(unsigned long mode) {
  ++localVaultOpens;
  return VelOmySessionRecordManagerAdapter::OpenLocalVaultStorage(mode);
}
