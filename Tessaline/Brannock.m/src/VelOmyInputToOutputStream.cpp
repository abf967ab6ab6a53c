// The byte copy of an input stream into an output stream.
#include "VelOmyInputToOutputStream.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputToOutputStream);

namespace {
constexpr unsigned int kChunk = 2047;
}

VelOmyInputToOutputStream::VelOmyInputToOutputStream(VelIComSidlInputStream_var input)
    : _Input(std::move(input)) {}

HRESULT VelOmyInputToOutputStream::Extract(VelIComSidlOutputStream_var& output) {
  if (!output) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!_Input) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _Input->BeginStream();
  output->BeginStream();

  char buffer[kChunk];
  // The loop counts the chunks asked for, so a short input cannot hold it up.
  for (unsigned int left = _Input->GetAvailableBytes(); left != 0;) {
    unsigned int chunk = left < kChunk ? left : kChunk;
    unsigned int count = 0;
    HRESULT hr = _Input->ReadBinary(buffer, chunk, &count);
    if (hr == S_OK || hr == S_FALSE) output->WriteBinary(buffer, int(count < chunk ? count : chunk));
    left -= chunk;
  }
  HRESULT result = output->WriteBinary(buffer, 0);

  HRESULT hr = _Input->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  hr = output->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return result;
}
