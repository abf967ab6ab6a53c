// Fuzzes the decoding of the live tubes' records: any bytes as a frame body
// must be checked, walked in place and decoded without reading out of
// bounds; the walk, the check and the decoding must agree; and a decoded
// body must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "VelComSidlRecord.h"
#include "VelComSidlRecordReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    const uint32_t length = VelComSidlFrameLength(data);
    (void)length;
  }
  // An exact copy, so that any read past the body is seen.
  std::unique_ptr<char[]> body(new char[size ? size : 1]);
  if (size) std::memcpy(body.get(), data, size);

  uint8_t kind = 0;
  size_t count = 0;
  const bool sound = VelComSidlRecordReader::Check(body.get(), size, &kind, &count) == S_OK;

  // A walk over unchecked bytes stops by itself.
  size_t walked = 0;
  VelComSidlRecordReader reader(body.get(), size);
  VelComSidlItemView view;
  while (reader.Peek(&view)) {
    if (view.kind != VelComSidlDoubleItem && view.kind != VelComSidlIntItem &&
        (view.data < body.get() || view.data + view.size > body.get() + size))
      std::abort();
    if (!reader.Next() || ++walked > size) std::abort();
  }
  if (sound && (walked != count || reader.BytesLeft() != 0)) std::abort();

  uint8_t decodedKind = 0;
  VelComSidlMessage message;
  const bool decoded = VelComSidlDecodeBody(body.get(), size, &decodedKind, &message) == S_OK;
  if (decoded != sound) std::abort();
  if (decoded) {
    if (decodedKind != kind || message.size() != count) std::abort();
    std::string frame;
    VelComSidlEncodeFrame(decodedKind, message, frame);
    if (frame.size() != size + 4 || frame.compare(4, std::string::npos,
                                                  reinterpret_cast<const char*>(data), size) != 0)
      std::abort();
    if (VelComSidlBodySize(message) != size) std::abort();
  }
  return 0;
}
