// The replaying session record manager.
#include "VelOmySessionReplayingManager.h"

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
