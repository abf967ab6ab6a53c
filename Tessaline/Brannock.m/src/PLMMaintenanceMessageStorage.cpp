// The handle on a message storage.
#include "PLMMaintenanceMessageStorage.h"

#include "VelOmyReport.h"
#include "VelTime.h"

// Holds one counted reference to a storage handler and finds or opens streams in it by the names
// that message identifiers give. The handle may be empty, in which case the stream functions
// report and return null or 0. The log stream's name is composed at construction, not at each
// opening, so repeated calls to GetLogInfoStream reach the same stream.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceMessageStorage);

PLMMaintenanceMessageStorage::PLMMaintenanceMessageStorage(VelOmyStorageHandler* storage)
    : _Storage(storage),
      _LogInfoName(VelTime().ConvertToString("%Y-%m-%d__%Hh%M__%Ssec_audit.log", 0)) {
  if (_Storage) _Storage->AddRef();
}

PLMMaintenanceMessageStorage::PLMMaintenanceMessageStorage(PLMMaintenanceMessageStorage& other)
    : _Storage(other._Storage), _LogInfoName(other._LogInfoName) {
  if (_Storage) _Storage->AddRef();
}

PLMMaintenanceMessageStorage& PLMMaintenanceMessageStorage::operator=(
    PLMMaintenanceMessageStorage& other) {
  if (this == &other) return *this;
  // As in SetMessageStorage, a storage already held is kept; only an empty handle takes the
  // other's, with a reference of its own.
  if (!_Storage && other._Storage) {
    _Storage = other._Storage;
    _Storage->AddRef();
  }
  _LogInfoName = other._LogInfoName;
  return *this;
}

PLMMaintenanceMessageStorage::~PLMMaintenanceMessageStorage() { ReleaseStorage(); }

HRESULT PLMMaintenanceMessageStorage::SetMessageStorage(VelOmyStorageHandler* storage) {
  // Tested before the argument, so a null storage gives S_FALSE on a filled handle and E_FAIL on
  // an empty one.
  if (_Storage) return S_FALSE;
  if (!storage) return E_FAIL;
  storage->AddRef();
  _Storage = storage;
  return S_OK;
}

unsigned char PLMMaintenanceMessageStorage::HasMessageStorage() const {
  return _Storage ? 1 : 0;
}

void PLMMaintenanceMessageStorage::ReleaseStorage() {
  if (_Storage) _Storage->Release();
  // Cleared so that the destructor does not release a second time after an explicit call.
  _Storage = nullptr;
}

VelOmyStreamHandler* PLMMaintenanceMessageStorage::GetMessageStream(
    const PLMMaintenanceMessageStreamId& id) {
  if (!_Storage) {
    VelOmyReport();
    return nullptr;
  }
  return _Storage->OpenStream(id.ConvertToString(), VEL_STG_READWRITE);
}

unsigned char PLMMaintenanceMessageStorage::HasMessageStream(
    const PLMMaintenanceMessageStreamId& id) {
  if (!_Storage) {
    VelOmyReport();
    return 0;
  }
  return _Storage->HasStream(id.ConvertToString()) ? 1 : 0;
}

VelOmyStreamHandler* PLMMaintenanceMessageStorage::GetLogInfoStream() {
  if (!_Storage) {
    VelOmyReport();
    return nullptr;
  }
  return _Storage->OpenStream(_LogInfoName, VEL_STG_READWRITE);
}
