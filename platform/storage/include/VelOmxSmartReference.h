// Holds one reference on a raw byte stream for as long as it lives.
// Sharing mode 0 takes over the reference the caller has (a stream just
// made); mode 1 adds a reference of its own.
#ifndef VelOmxSmartReference_h
#define VelOmxSmartReference_h

#include "VelIOmxBinaryStream.h"

class VelOmxSmartReference {
 public:
  VelOmxSmartReference() = default;
  // Holds `stream`: sharing mode 0 takes over the caller's reference, 1 adds one.
  VelOmxSmartReference(VelIOmxBinaryStream* stream, int sharingMode) : _stream(stream) {
    if (_stream && sharingMode != 0) _stream->AddRef();
  }
  // Each copy takes its own reference.
  VelOmxSmartReference(const VelOmxSmartReference& other) : _stream(other._stream) {
    if (_stream) _stream->AddRef();
  }
  // Releases the reference held and takes one on the stream of `other`.
  VelOmxSmartReference& operator=(const VelOmxSmartReference& other) {
    if (other._stream) other._stream->AddRef();
    if (_stream) _stream->Release();
    _stream = other._stream;
    return *this;
  }
  ~VelOmxSmartReference() {
    if (_stream) _stream->Release();
  }

  // The stream held, or null; no reference is given.
  VelIOmxBinaryStream* Get() const { return _stream; }
  // The stream held.
  VelIOmxBinaryStream* operator->() const { return _stream; }
  // True when a stream is held.
  explicit operator bool() const { return _stream != nullptr; }

 private:
  VelIOmxBinaryStream* _stream = nullptr;
};

#endif
