// A lock-bytes object on one stream of a storage: the vault's access to a
// stored document. It holds a reference on the storage handler, so the
// caller may release its own at once. The stream is opened on first use
// (for reading, or made when missing by a write) and written back by Flush,
// Detach, and when the object goes.
#ifndef VelOmyStreamLockBytesHandler_h
#define VelOmyStreamLockBytesHandler_h

#include "VelILockBytes2.h"
#include "VelOmyStorageHandler.h"
#include "VelUnicodeString.h"

class VEL_STORAGE_API VelOmyStreamLockBytesHandler : public VelILockBytes2 {
 public:
  // The lock-bytes view of the stream `name` of `storage` (a reference is taken on the storage),
  // one reference for its creator.
  VelOmyStreamLockBytesHandler(VelOmyStorageHandler* storage, const VelUnicodeString& name);
  ~VelOmyStreamLockBytesHandler() override;

  HRESULT QueryInterface(const VelIID& iid, void** out) override;

  HRESULT ReadAt(uint64_t offset, void* buffer, uint32_t size, uint32_t* read) override;
  HRESULT WriteAt(uint64_t offset, const void* data, uint32_t size, uint32_t* written) override;
  HRESULT Flush() override;
  // Cuts or extends the stream to `size` bytes.
  HRESULT SetSize(uint64_t size) override;
  HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
  // E_NOTIMPL: the storage serialises writers itself.
  HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
  HRESULT Stat(STATSTG* stat, uint32_t flag) override;
  HRESULT Attach(uint32_t mode, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) override;
  HRESULT Detach(uint32_t flag) override;

 private:
  // Opens the stream if it is not open; `write` makes it when missing.
  HRESULT _Open(bool write);

  VelOmyStorageHandler* _storage = nullptr;
  VelUnicodeString _name;
  VelOmyStreamHandler* _stream = nullptr;
  bool _writable = false;
};

#endif
