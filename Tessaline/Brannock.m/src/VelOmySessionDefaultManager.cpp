// The session record manager that records nothing.
#include "VelOmySessionDefaultManager.h"

// Answers the session record manager interface without using any state. The mode is NoRecording
// and the three storage calls give null, which a caller must test before use. Setting the record
// path succeeds but the path is dropped, while asking for the cache path fails and leaves the
// caller's string as it was.
VelImplementClass(VelOmySessionDefaultManager, 1, VelIOmySessionRecordManager::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmySessionDefaultManager))
VelAddBOARow(VelIOmySessionRecordManager, VelOmySessionDefaultManager);

VelIOmySessionRecordManager::RecordMode VelOmySessionDefaultManager::GetRecordMode() { return NoRecording; }

HRESULT VelOmySessionDefaultManager::SetPathToRecordData(const char* /*path*/) { return S_OK; }

HRESULT VelOmySessionDefaultManager::GetPathToCache(VelUnicodeString& /*path*/) { return E_NOTIMPL; }

VelOmyStorageHandler* VelOmySessionDefaultManager::OpenLocalSaveStorage(unsigned long /*mode*/) { return nullptr; }

VelOmyStorageHandler* VelOmySessionDefaultManager::OpenLocalVaultStorage(unsigned long /*mode*/) { return nullptr; }

VelOmyStorageHandler* VelOmySessionDefaultManager::OpenMessageStorage() { return nullptr; }
