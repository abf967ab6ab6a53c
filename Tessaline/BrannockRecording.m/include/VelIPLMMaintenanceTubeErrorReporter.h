// Hears the failures of recorded and replayed exchanges: a client sets one
// on its tube factory (SetErrorReporter) to learn of an exchange that could
// not be recorded, a query that matches nothing of a recording, or an
// answer that differs from the recorded one.
#ifndef VelIPLMMaintenanceTubeErrorReporter_h
#define VelIPLMMaintenanceTubeErrorReporter_h

#include "BrannockRecordingExport.h"
#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelUnicodeString.h"
#include "VelVar.h"


class BRANNOCK_RECORDING_API VelIPLMMaintenanceTubeErrorReporter : public VelBaseUnknown {
  VelDeclareInterface;

  // One failure: the exchange (the stem of its stream names, "0003_P"; for
  // a query that matched no recorded exchange, "query 2 of processor class
  // \"P\""), the code the client's call answered (S_FALSE when the call
  // succeeded all the same), and a text that says what happened.
  virtual void ReportTubeError(const VelUnicodeString& exchange, HRESULT code,
                               const VelUnicodeString& text) = 0;
};

// Holds one reference on an error reporter.
typedef VelVar<VelIPLMMaintenanceTubeErrorReporter> VelIPLMMaintenanceTubeErrorReporter_var;

#endif
