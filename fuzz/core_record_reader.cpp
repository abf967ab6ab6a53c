// Fuzzes the typed record reader: Extract of a whole record into an output
// stream, and the item reads of the typed input stream, on any bytes held in
// a storage stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyStreamHandler.h"
#include "core_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SilentReports reports;
  VelSetReportSink(&reports);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(std::string(reinterpret_cast<const char*>(data), size));

  {
    VelOmyEndianSafeStreamWithTypes reader(handler);
    TouchingOutputStream sink;
    reader.Extract(&sink);
  }

  // Item by item: each step tries the kinds in turn, binary with a capacity
  // that changes from step to step, so that items are read whole and in pieces.
  VelIComSidlInputStream_var in = TessalineStreamFactory::CreateInputStreamFromVelStream(handler);
  in->BeginStream();
  static const unsigned kCapacities[] = {1, 3, 64, 4096};
  char buffer[4096];
  unsigned sum = 0;
  for (int step = 0; step < 4096; ++step) {
    int i = 0;
    double d = 0;
    VelUnicodeString text;
    unsigned int count = 0;
    if (SUCCEEDED(in->ReadInt(i))) {
      sum += unsigned(i);
    } else if (SUCCEEDED(in->ReadDouble(d))) {
      sum += unsigned(d == d);
    } else if (SUCCEEDED(in->ReadString(text))) {
      sum += unsigned(text.GetLengthInByte());
    } else {
      unsigned capacity = kCapacities[step % 4];
      HRESULT hr = in->ReadBinary(buffer, capacity, &count);
      if (FAILED(hr)) break;
      if (count > capacity) __builtin_trap();
      for (unsigned k = 0; k < count; ++k) sum += unsigned(buffer[k]);
    }
  }
  in->EndStream();
  in = nullptr;
  handler->Release();
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
