// Fuzzes the decoding of the live tubes' records: any bytes as a frame body
// must decode or be refused without reading out of bounds, and a decoded
// body must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VelComSidlRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    const uint32_t length = VelComSidlFrameLength(data);
    (void)length;
  }
  uint8_t kind = 0;
  VelComSidlMessage message;
  if (VelComSidlDecodeBody(reinterpret_cast<const char*>(data), size, &kind, &message) == S_OK) {
    std::string frame;
    VelComSidlEncodeFrame(kind, message, frame);
    if (frame.size() != size + 4 || frame.compare(4, std::string::npos,
                                                  reinterpret_cast<const char*>(data), size) != 0)
      std::abort();
    if (VelComSidlBodySize(message) != size) std::abort();
  }
  return 0;
}
