// A recorded tube metered for the audit log.
#include "VelOmyMeteredTube.h"

#include "TessalineStreamFactory.h"
#include "VelOmyExchangeMeter.h"
#include "VelOmyHeldAnswerStream.h"
#include "VelOmyRecordingReport.h"

// Wraps a tube so that what passes through its query and answer streams is counted for the log.
// Each stream is joined to a meter by a duplicator, and both meters share one log, which is how
// the two sides end up in one record. The query goes straight through, while the answer is also
// wrapped in a held stream that reads it whole when the client begins it. Connection parameters
// are passed on unchanged.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyMeteredTube);

VelImplementClass(VelOmyMeteredTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyMeteredTube))

    VelOmyMeteredTube::VelOmyMeteredTube(VelIComSidlStreamTube* tube,
                                         std::shared_ptr<VelOmyExchangeLog> log)
    : _Tube(tube), _Log(std::move(log)) {}

VelOmyMeteredTube::~VelOmyMeteredTube() = default;

HRESULT VelOmyMeteredTube::SetConnectionParameters(VelHashDico* parameters) {
  if (!_Tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  return _Tube->SetConnectionParameters(parameters);
}

HRESULT VelOmyMeteredTube::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!_Tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (!query) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream* inner = nullptr;
  const HRESULT hr = _Tube->GetQueryStream(&inner);
  // A tube that reports success without a stream is treated as failed, and a stream that came
  // along with a failure is released. The caller gets a stream only together with S_OK.
  if (FAILED(hr) || !inner) {
    if (inner) inner->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  VelOmyExchangeMeter* meter = new VelOmyExchangeMeter(_Log, VelOmyExchangeMeter::Query);
  VelIComSidlOutputStream_var metered =
      TessalineStreamFactory::CreateOutputStreamDuplicator(inner, meter);
  // Both local references are dropped before the result is tested, so the failing path below needs
  // no releases of its own.
  inner->Release();
  meter->Release();  // the duplicator holds its own references
  if (!metered) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  *query = metered.Detach();
  return S_OK;
}

HRESULT VelOmyMeteredTube::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!_Tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (!answer) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  VelIComSidlInputStream* inner = nullptr;
  const HRESULT hr = _Tube->GetAnswerStream(&inner);
  // The same rule as for the query: success without a stream becomes E_FAIL, and a stream
  // delivered with a failure is released.
  if (FAILED(hr) || !inner) {
    if (inner) inner->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  // This meter sees what is read from the tube, not what the client takes: the held stream below
  // reads ahead, so items the client leaves unread are counted too.
  VelOmyExchangeMeter* meter = new VelOmyExchangeMeter(_Log, VelOmyExchangeMeter::Answer);
  VelIComSidlInputStream_var metered =
      TessalineStreamFactory::CreateInputStreamDuplicator(inner, meter);
  inner->Release();
  meter->Release();
  if (!metered) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  // Read whole below, so that the recorder keeps every item and each
  // binary whole; the client takes it in its own pieces.
  *answer = new VelOmyHeldAnswerStream(metered.GetPointer());
  // The held stream took its own reference to the duplicator, so `metered` may let go of its one
  // here. The caller owns the new stream.
  return S_OK;
}
