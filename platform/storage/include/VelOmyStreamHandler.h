// A reference-counted handle on one stream. Handlers on the same stream
// name of one storage share one VelStream: what one writes, the others
// read. The stream's bytes are written back when the last handler on it is
// released.
#ifndef VelOmyStreamHandler_h
#define VelOmyStreamHandler_h

#include <cstdint>
#include <memory>

#include "VelBaseUnknown.h"
#include "VelStream.h"

class VEL_STORAGE_API VelOmyStreamHandler : public VelBaseUnknown {
 public:
  // A handler on a stream of its own, in memory only.
  VelOmyStreamHandler();
  // A handler on a memory stream that starts with `bytes`.
  explicit VelOmyStreamHandler(std::string bytes);
  // A handler on a shared stream (used by the storage).
  explicit VelOmyStreamHandler(std::shared_ptr<VelStream> stream);
  ~VelOmyStreamHandler() override;

  // The platform stream; never null.
  VelStream* GetStream() const { return _stream.get(); }
  // Writes back the streams of `handlers` (null entries are skipped): the
  // streams of one storage file in one transaction, so that the records of
  // one exchange cost one commit. S_OK, or the first failure code.
  static HRESULT CommitStreams(VelOmyStreamHandler* const* handlers, int count);

  // Reads up to `size` bytes at the stream's position.
  HRESULT Read(void* buffer, uint32_t size, uint32_t* read) {
    return _stream->Read(buffer, size, read);
  }

 private:
  std::shared_ptr<VelStream> _stream;
};

#endif
