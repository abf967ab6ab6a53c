// Fuzzes the typed copy of a stored record read through the buffer input
// stream, into a typed storage output stream; the record it writes is then
// replayed, which must always succeed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyInputToOutputStreamWithTypes.h"
#include "VelOmyStreamHandler.h"
#include "core_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SilentReports reports;
  VelSetReportSink(&reports);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VelOmyStreamHandler* source = new VelOmyStreamHandler(std::string(reinterpret_cast<const char*>(data), size));
  VelOmyStreamHandler* copy = new VelOmyStreamHandler();
  {
    VelOmyInputToOutputStreamWithTypes typed(TessalineStreamFactory::CreateStreamToBufferInputStream(source));
    HRESULT hr = typed.Extract(TessalineStreamFactory::CreateOutputStreamToVelStream(copy));
    (void)hr;
  }
  // Whatever the copy managed to write is a sound record.
  if (copy->GetStream()->Size() > 0) {
    VelOmyEndianSafeStreamWithTypes reader(copy);
    TouchingOutputStream sink;
    if (FAILED(reader.Extract(&sink))) __builtin_trap();
  }
  copy->Release();
  source->Release();
  return 0;
}
