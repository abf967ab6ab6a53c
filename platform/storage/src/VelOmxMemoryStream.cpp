// Shared memory streams.
#include "VelOmxMemoryStream.h"

#include <new>

// Makes a stream holding a copy of the bytes, empty for a null buffer or a size not above zero.
VelOmxMemoryStream* VelOmxMemoryStream::Create(const void* buffer, int64_t size) {
  auto* stream = new (std::nothrow) VelOmxMemoryStream();
  if (!stream) return nullptr;
  if (buffer && size > 0) {
    const char* bytes = static_cast<const char*>(buffer);
    stream->_stream.MutableBytes().assign(bytes, bytes + size);
    stream->_stream._SetClean();
  }
  return stream;
}
