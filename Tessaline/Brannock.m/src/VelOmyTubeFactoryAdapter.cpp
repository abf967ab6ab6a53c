// The tube factory base: live tubes in envelopes, log information into the
// factory's audit log.
#include "VelOmyTubeFactoryAdapter.h"

#include "VelOmyLogInfos.h"
#include "VelOmyReport.h"
#include "VelOmyTubeEnveloppe.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyTubeFactoryAdapter);

VelOmyTubeFactoryAdapter::VelOmyTubeFactoryAdapter() = default;

VelOmyTubeFactoryAdapter::VelOmyTubeFactoryAdapter(const VelOmyTubeFactoryAdapter& /*other*/)
    : VelIOmyTubeFactory(), _AuditLog() {}

VelOmyTubeFactoryAdapter& VelOmyTubeFactoryAdapter::operator=(
    const VelOmyTubeFactoryAdapter& /*other*/) {
  return *this;
}

VelOmyTubeFactoryAdapter::~VelOmyTubeFactoryAdapter() = default;

HRESULT VelOmyTubeFactoryAdapter::CreateTube(VelHashDico* parameters,
                                             VelIComSidlStreamTube** tube) {
  if (!tube) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlStreamTube* live = nullptr;
  // Only whether a live tube came back matters: a derived factory may
  // answer anything.
  (void)_CreateLiveTube(parameters, &live);
  if (!live) return E_FAIL;
  VelOmyTubeEnveloppe* envelope = new VelOmyTubeEnveloppe(live);
  live->Release();  // the envelope holds its own reference
  *tube = envelope;
  return S_OK;
}

void VelOmyTubeFactoryAdapter::AddLogInfos(const char* theme, const char* operation,
                                           VelListValVelUnicodeString& items) {
  VelOmyLogInfos infos(theme, operation, items, nullptr);
  _AuditLog.AddLogInfo(infos);
}

HRESULT VelOmyTubeFactoryAdapter::ResetIDs() { return S_FALSE; }

HRESULT VelOmyTubeFactoryAdapter::SetErrorReporter(
    VelIPLMMaintenanceTubeErrorReporter* /*reporter*/) {
  return S_FALSE;
}

HRESULT VelOmyTubeFactoryAdapter::StartForceRecording(const VelUnicodeString& /*reason*/) {
  return S_FALSE;
}

HRESULT VelOmyTubeFactoryAdapter::StopForceRecording() { return S_FALSE; }
