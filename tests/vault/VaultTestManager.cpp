#include "VaultTestManager.h"

VaultTestManager::VaultTestManager(const std::string& recordPath) : _path(recordPath) {}

VaultTestManager::~VaultTestManager() {
  if (_record) _record->Release();
}

HRESULT VaultTestManager::SetPathToRecordData(const char* path) {
  if (!path) return E_INVALIDARG;
  _path = path;
  return S_OK;
}

HRESULT VaultTestManager::GetPathToCache(VelUnicodeString&) { return E_NOTIMPL; }

VelOmyStorageHandler* VaultTestManager::_OpenSub(const char* name, unsigned long mode) {
  if (!_record) {
    _record = new VelOmyStorageHandler(VelUnicodeString(_path), VEL_STG_RECORD_DATA, 1);
    if (!_record->GetStorage()) {
      _record->Release();
      _record = nullptr;
      return nullptr;
    }
  }
  return _record->OpenStorage(name, mode, 1);
}

VelOmyStorageHandler* VaultTestManager::OpenLocalSaveStorage(unsigned long mode) {
  return _OpenSub("LocalSave", mode);
}

VelOmyStorageHandler* VaultTestManager::OpenLocalVaultStorage(unsigned long mode) {
  ++localVaultOpens;
  return _OpenSub("LocalVault", mode);
}

VelOmyStorageHandler* VaultTestManager::OpenMessageStorage() { return _OpenSub("Messages", 2); }
