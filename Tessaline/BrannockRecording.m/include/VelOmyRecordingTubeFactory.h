// The tube factory of the recording session manager: every tube it gives
// is the next exchange of the session (message index from 1), recorded
// into the "Messages" storage of the manager's record data under the
// processor class of its parameters, and metered: each exchange adds one
// Perfo record to the audit log. The queries of the processor classes that
// the setting BRANNOCK_CRUNCH_PROCESSORS names (separated by ",") are
// recorded condensed, unless recording is forced. The client reads each
// answer in whatever pieces it likes; the recording holds it as the server
// gave it (every item, each binary whole), with when the exchange began and
// how long it took beside it (VelOmyExchangeTiming.h).
#ifndef VelOmyRecordingTubeFactory_h
#define VelOmyRecordingTubeFactory_h

#include <set>
#include <string>

#include "BrannockRecordingExport.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"
#include "VelOmyRecordingReport.h"
#include "VelOmyStorageHandler.h"
#include "VelPLMRecordTubeUtils.h"
#include "VelVar.h"

class BRANNOCK_RECORDING_API VelOmyRecordingTubeFactory : public VelPLMRecordTubeUtils {
  VelDeclareClass;

 public:
  VelOmyRecordingTubeFactory();
  ~VelOmyRecordingTubeFactory() override;

  // The next exchange starts again at index 1. S_OK.
  HRESULT ResetIDs() override;
  // Who hears of an exchange that could not be recorded (null: the
  // assertion report). S_OK.
  HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) override;
  // From now on every query is recorded in full, none condensed; the reason
  // goes to the audit log. S_OK, or S_FALSE when recording is forced already.
  HRESULT StartForceRecording(const VelUnicodeString& reason) override;
  // Back to the setting. S_OK, or S_FALSE when recording was not forced.
  HRESULT StopForceRecording() override;

 protected:
  // The recorded, metered tube of the next exchange. Without record data
  // the exchange goes live, unrecorded, and the error reporter hears of it.
  HRESULT _CreateLiveTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override;

 private:
  // The manager's message storage, opened on first use; false without one.
  bool _OpenMessages();
  void _Report(const VelUnicodeString& exchange, HRESULT code, const std::string& text);

  PLMMaintenanceMessageStorage _Storage;
  VelVar<VelOmyStorageHandler> _Timing;  // null: no timing is kept
  int _NextIndex = 1;
  std::set<std::string> _CrunchClasses;
  bool _Forced = false;
  VelIPLMMaintenanceTubeErrorReporter_var _Reporter;
};

#endif
