// The tube envelope: forwards to the wrapped tube, wrapping its streams.
#include "VelOmyTubeEnveloppe.h"

#include "VelOmyInputStreamEnveloppe.h"
#include "VelOmyOutputStreamEnveloppe.h"
#include "VelOmyReport.h"

// Stands between a client and a tube. Connection parameters pass straight through, while the query
// and answer streams that the tube gives are each put into an envelope before the client gets
// them. Without a tube the object can still be built, but its three calls report and fail.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyTubeEnveloppe);

VelImplementClass(VelOmyTubeEnveloppe, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmyTubeEnveloppe))
VelAddBOARow(VelIComSidlStreamTube, VelOmyTubeEnveloppe);

VelOmyTubeEnveloppe::VelOmyTubeEnveloppe(VelIComSidlStreamTube* tube) : _Tube(tube) {
  if (!_Tube) VelOmyReportMessage("Invalid Tube");
}

VelOmyTubeEnveloppe::~VelOmyTubeEnveloppe() = default;

HRESULT VelOmyTubeEnveloppe::SetConnectionParameters(VelHashDico* parameters) {
  if (!_Tube) {
    VelOmyReportMessage("Invalid Tube");
    return E_FAIL;
  }
  return _Tube->SetConnectionParameters(parameters);
}

HRESULT VelOmyTubeEnveloppe::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!_Tube) {
    VelOmyReportMessage("Invalid Tube");
    return E_FAIL;
  }
  if (!query) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream* wrapped = nullptr;
  const HRESULT hr = _Tube->GetQueryStream(&wrapped);
  // The pointer decides, not the code: no stream means E_FAIL even if the tube answered success,
  // and a stream that came with a failure code is still wrapped, with that code returned.
  if (!wrapped) return E_FAIL;
  *query = new VelOmyOutputStreamEnveloppe(wrapped);
  wrapped->Release();  // the envelope holds its own reference
  return hr;
}

HRESULT VelOmyTubeEnveloppe::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!_Tube) {
    VelOmyReportMessage("Invalid Tube");
    return E_FAIL;
  }
  if (!answer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlInputStream* wrapped = nullptr;
  const HRESULT hr = _Tube->GetAnswerStream(&wrapped);
  if (!wrapped) return E_FAIL;
  *answer = new VelOmyInputStreamEnveloppe(wrapped);
  // Drops the reference the tube gave with the stream. Without this the live stream would outlive
  // its envelope and leak.
  wrapped->Release();
  return hr;
}
