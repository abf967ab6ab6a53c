// Fuzzes the typed record reader: Extract of a whole record into an output
// stream, the item reads of the typed input stream, and the copy of whole
// items through the input stream's reads in the kinds a replay saw (as the
// reading in clear does), on any bytes held in a storage stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TessalineStreamFactory.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyInputStreamItems.h"
#include "VelOmyStreamHandler.h"
#include "core_fuzz_support.h"

namespace {

// Notes the tag of each item written.
class KindsOutputStream : public TouchingOutputStream {
 public:
  std::vector<int> kinds;
  HRESULT WriteDouble(double value) override {
    return Add(VelOmyEndianSafeStreamDouble, TouchingOutputStream::WriteDouble(value));
  }
  HRESULT WriteInt(int value) override {
    return Add(VelOmyEndianSafeStreamInt, TouchingOutputStream::WriteInt(value));
  }
  HRESULT WriteString(const VelUnicodeString& value) override {
    return Add(VelOmyEndianSafeStreamString, TouchingOutputStream::WriteString(value));
  }
  HRESULT WriteBinary(const char* data, int length) override {
    return Add(VelOmyEndianSafeStreamBinary, TouchingOutputStream::WriteBinary(data, length));
  }

 private:
  HRESULT Add(int kind, HRESULT hr) {
    kinds.push_back(kind);
    return hr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SilentReports reports;
  VelSetReportSink(&reports);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(std::string(reinterpret_cast<const char*>(data), size));

  KindsOutputStream replay;
  {
    VelOmyEndianSafeStreamWithTypes reader(handler);
    reader.Extract(&replay);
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

  // Whole items in the kinds the replay saw.
  in->BeginStream();
  {
    VelOmyInputStreamItems items(in.GetPointer());
    TouchingOutputStream sink;
    for (int kind : replay.kinds)
      if (FAILED(VelOmyCopyTypedItem(kind, items, &sink, VelOmyEmptyBinary::Written))) break;
    sum += sink.sum;
  }
  in->EndStream();
  in = nullptr;
  handler->Release();
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
