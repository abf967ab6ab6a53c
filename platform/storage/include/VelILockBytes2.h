// Byte access at offsets to one stored stream, as the virtual-vault layer
// reads and writes documents. Around Stat, Attach loads the stream's
// current bytes and Detach writes them back and lets the stream go.
#ifndef VelILockBytes2_h
#define VelILockBytes2_h

#include <cstdint>

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelStorage.h"
#include "VelVar.h"

// Stat flag: leave the name out of the record.
#define VEL_STATFLAG_DEFAULT 0
// Stat flag: the record's name is given.
#define VEL_STATFLAG_NONAME 1

class VEL_STORAGE_API VelILockBytes2 : public VelBaseUnknown {
  VelDeclareInterface;

  // Reads up to `size` bytes at `offset`: S_OK, or S_FALSE when the end came first.
  virtual HRESULT ReadAt(uint64_t offset, void* buffer, uint32_t size, uint32_t* read) = 0;
  // Writes `size` bytes at `offset`, growing the stream as needed.
  virtual HRESULT WriteAt(uint64_t offset, const void* data, uint32_t size, uint32_t* written) = 0;
  // Writes the bytes back to the storage.
  virtual HRESULT Flush() = 0;
  // Cuts or extends the stream to `size` bytes.
  virtual HRESULT SetSize(uint64_t size) = 0;
  // Region locks: the storage serialises writers itself; E_NOTIMPL.
  virtual HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
  // Region locks: E_NOTIMPL.
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
  // The stream's record (cbSize its byte size; the name unless VEL_STATFLAG_NONAME).
  virtual HRESULT Stat(STATSTG* stat, uint32_t flag) = 0;
  // Opens the stream (all arguments 0: as it is now in the storage).
  virtual HRESULT Attach(uint32_t mode, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) = 0;
  // Writes the stream back and lets it go (flag 0).
  virtual HRESULT Detach(uint32_t flag) = 0;
};

// Holds one reference on a lock-bytes stream.
typedef VelVar<VelILockBytes2> VelILockBytes2_var;

#endif
