// The replaying session record manager.
#include "VelOmySessionReplayingManager.h"

#include "VelOmyExchangeTiming.h"

// Its base is the session record manager base, so that the base's
// extensions (the offline data access) reach it too.
VelImplementClass(VelOmySessionReplayingManager, 1, VelOmySessionRecordManagerAdapter::MetaObject(),
                  "Velnull", VEL_RECORDING_FRAMEWORK, sizeof(VelOmySessionReplayingManager))
    VelAddBOARow(VelIOmySessionRecordManager, VelOmySessionReplayingManager);

VelIOmySessionRecordManager::RecordMode VelOmySessionReplayingManager::GetRecordMode() {
  return Replaying;
}

HRESULT VelOmySessionReplayingManager::_OnPathToRecordDataSet(const VelUnicodeString& /*path*/) {
  return S_OK;
}

VelOmyStorageHandler* VelOmySessionReplayingManager::OpenTimingStorage(unsigned long mode) {
  VelOmyStorageHandler* record = _OpenRecordStorage();
  if (!record) return nullptr;
  VelOmyStorageHandler* timing =
      record->GetStorage() ? record->OpenStorage(VelOmyExchangeTiming::kStorageName, mode, 1) : nullptr;
  record->Release();
  return timing;
}
