// The session record manager of a session that records: every exchange
// goes into the record data the client names, through the manager's tube
// factory (VelOmyRecordingTubeFactory). A client creates it by class name.
#ifndef VelOmySessionRecordingManager_h
#define VelOmySessionRecordingManager_h

#include "BrannockRecordingExport.h"
#include "VelOmyRecordingReport.h"
#include "VelOmySessionRecordManagerAdapter.h"

class BRANNOCK_RECORDING_API VelOmySessionRecordingManager
    : public VelOmySessionRecordManagerAdapter {
  VelDeclareClass;

 public:
  VelOmySessionRecordingManager() = default;
  ~VelOmySessionRecordingManager() override = default;

  // Recording (2).
  RecordMode GetRecordMode() override;
  // A handler on the sub-storage "Timing" of the record storage, which
  // keeps when each exchange began and how long it took
  // (VelOmyExchangeTiming.h); made when missing and `mode` writes. One
  // reference for the caller; null without record data, or when it is
  // missing and `mode` only reads.
  VelOmyStorageHandler* OpenTimingStorage(unsigned long mode);

 protected:
  // S_OK: the record data is opened on first use.
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString& path) override;
};

#endif
