// The tube made of two given streams.
#include "VelOmyTubeFromStreams.h"

#include "VelOmyReport.h"

// Presents two ready streams as one tube: the output stream serves as the query, the input stream
// as the answer. There is no connection behind it, so connection parameters are refused with
// E_NOTIMPL. The members hold the streams for the life of the tube, and a client gets its own
// reference through QueryInterface.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyTubeFromStreams);

VelImplementClass(VelOmyTubeFromStreams, 1, VelIComSidlStreamTube::MetaObject(), "VelNull",
                  "Tessaline", sizeof(VelOmyTubeFromStreams))
VelAddBOARow(VelIComSidlStreamTube, VelOmyTubeFromStreams);

VelOmyTubeFromStreams::VelOmyTubeFromStreams(const VelBaseUnknown_var& output,
                                             const VelBaseUnknown_var& input)
    : _Output(output.GetPointer()), _Input(input.GetPointer()) {}

VelOmyTubeFromStreams::~VelOmyTubeFromStreams() {
  _Input = nullptr;
  _Output = nullptr;
}

HRESULT VelOmyTubeFromStreams::SetConnectionParameters(VelHashDico*) { return E_NOTIMPL; }

// A new reference on the interface I of `stream` in `out`.
template <class I>
static HRESULT HandOut(I* stream, I** out) {
  void* found = nullptr;
  const HRESULT hr = stream->QueryInterface(I::ClassId(), &found);
  // The void pointer is read as a VelBaseUnknown first and only then cast down, so that the
  // compiler can adjust the address. On failure the caller's pointer is left as it was.
  if (SUCCEEDED(hr)) *out = static_cast<I*>(static_cast<VelBaseUnknown*>(found));
  return hr;
}

HRESULT VelOmyTubeFromStreams::GetQueryStream(VelIComSidlOutputStream** query) {
  // A missing stream is tested before the argument and fails without a report.
  if (!_Output) return E_FAIL;
  if (!query) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return HandOut(_Output.GetPointer(), query);
}

HRESULT VelOmyTubeFromStreams::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!_Input) return E_FAIL;
  if (!answer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return HandOut(_Input.GetPointer(), answer);
}
