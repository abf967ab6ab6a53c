// The recording session record manager.
#include "VelOmySessionRecordingManager.h"

#include "VelOmyExchangeTiming.h"

// Its base is the session record manager base, so that the base's
// extensions (the offline data access) reach it too.
VelImplementClass(VelOmySessionRecordingManager, 1, VelOmySessionRecordManagerAdapter::MetaObject(),
                  "Velnull", VEL_RECORDING_FRAMEWORK, sizeof(VelOmySessionRecordingManager))
    VelAddBOARow(VelIOmySessionRecordManager, VelOmySessionRecordingManager);

VelIOmySessionRecordManager::RecordMode VelOmySessionRecordingManager::GetRecordMode() {
  return Recording;
}

HRESULT VelOmySessionRecordingManager::_OnPathToRecordDataSet(const VelUnicodeString& /*path*/) {
  return S_OK;
}

VelOmyStorageHandler* VelOmySessionRecordingManager::OpenTimingStorage(unsigned long mode) {
  VelOmyStorageHandler* record = _OpenRecordStorage();
  if (!record) return nullptr;
  VelOmyStorageHandler* timing =
      record->GetStorage() ? record->OpenStorage(VelOmyExchangeTiming::kStorageName, mode, 1) : nullptr;
  record->Release();
  return timing;
}
