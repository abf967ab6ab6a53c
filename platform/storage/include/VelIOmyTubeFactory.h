// The tube factory of a session: live tubes for connection parameters, the
// log information of the session, and the recording controls of factories
// that record.
#ifndef VelIOmyTubeFactory_h
#define VelIOmyTubeFactory_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelListValVelUnicodeString.h"
#include "VelStream.h"
#include "VelUnicodeString.h"
#include "VelVar.h"

// Receives the failures of recorded tubes; declared by the recording library.
class VelIPLMMaintenanceTubeErrorReporter;

class VEL_STORAGE_API VelIOmyTubeFactory : public VelBaseUnknown {
  VelDeclareInterface;

  // A tube for these parameters, one reference for the caller in `tube`.
  virtual HRESULT CreateTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) = 0;
  // Log information: a theme, an operation, and name and value items.
  virtual void AddLogInfos(const char* theme, const char* operation, VelListValVelUnicodeString& items) = 0;
  // Starts the numbering of exchanges again at 1 (a replaying factory makes every recorded exchange
  // available again).
  virtual HRESULT ResetIDs() = 0;
  // The object that hears the failures and differences of the factory's tubes (null: the assertion
  // report). The factory holds a reference on it.
  virtual HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) = 0;
  // Records every query in full (none condensed) until StopForceRecording, and logs `reason`;
  // E_NOTIMPL from factories that do not record.
  virtual HRESULT StartForceRecording(const VelUnicodeString& reason) = 0;
  // Ends StartForceRecording.
  virtual HRESULT StopForceRecording() = 0;
};

// Holds one reference on a tube factory.
typedef VelVar<VelIOmyTubeFactory> VelIOmyTubeFactory_var;

#endif
