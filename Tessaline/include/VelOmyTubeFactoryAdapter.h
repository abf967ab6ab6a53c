// The base of the library's tube factories: a tube for connection
// parameters is the live tube that a derived class makes, handed out inside
// a tube envelope; log information goes to an audit log manager of the
// factory's own. The recording controls do nothing here; factories that
// record override them.
#ifndef VelOmyTubeFactoryAdapter_h
#define VelOmyTubeFactoryAdapter_h

#include "VelIOmyTubeFactory.h"
#include "VelOmyAuditLogMgt.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyTubeFactoryAdapter : public VelIOmyTubeFactory {
 public:
  // Opens the process's audit log for appending when logging is on.
  VelOmyTubeFactoryAdapter();
  // A copy has an audit log manager of its own (the process's one file,
  // opened again), so that each factory closes only what it opened.
  VelOmyTubeFactoryAdapter(const VelOmyTubeFactoryAdapter& other);
  // Nothing to take over: each factory keeps its own audit log manager.
  VelOmyTubeFactoryAdapter& operator=(const VelOmyTubeFactoryAdapter& other);
  ~VelOmyTubeFactoryAdapter() override;

  // S_OK and, in `tube`, an envelope around the live tube with one
  // reference for the caller. E_FAIL when no live tube is made (whatever
  // the derived class answered); E_UNEXPECTED (reported) for a null `tube`.
  // `tube` is written only on success.
  HRESULT CreateTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override;
  // A log information record of the theme, operation and items, at the
  // current local time, for the audit log (which keeps only Perfo records).
  void AddLogInfos(const char* theme, const char* operation,
                   VelListValVelUnicodeString& items) override;
  // S_FALSE: these factories do not record.
  HRESULT ResetIDs() override;
  HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) override;
  HRESULT StartForceRecording(const VelUnicodeString& reason) override;
  HRESULT StopForceRecording() override;

 protected:
  // The live tube for these parameters, one reference for the caller in
  // `tube` (null beforehand).
  virtual HRESULT _CreateLiveTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) = 0;

 private:
  VelOmyAuditLogMgt _AuditLog;
};

#endif
