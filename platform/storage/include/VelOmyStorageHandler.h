// A reference-counted handle on one storage: the root storage of a file,
// opened on a path, or a sub-storage. It opens sub-storages and streams by
// name. With the closing flag 1 the handler closes its storage when
// destroyed; with 0 it leaves it open.
#ifndef VelOmyStorageHandler_h
#define VelOmyStorageHandler_h

#include "VelBaseUnknown.h"
#include "VelOmyStreamHandler.h"
#include "VelStorage.h"
#include "VelUnicodeString.h"

// Open modes.
#define VEL_STG_READ 0x0000
// Open mode: write only.
#define VEL_STG_WRITE 0x0001
// Open mode: read and write.
#define VEL_STG_READWRITE 0x0002
// Open mode: make the storage or stream when it is missing.
#define VEL_STG_CREATE 0x1000
// With any mode: the open runs the whole check of the file (every page, each
// index against its table, every row), whatever state the file is in.
#define VEL_STG_CHECK_WHOLE 0x0400
// Read-write; makes the storage when the file is new or empty.
#define VEL_STG_RECORD_DATA 0x8002

class VEL_STORAGE_API VelOmyStorageHandler : public VelBaseUnknown {
 public:
  // The root storage of the file at `path`. When it cannot be opened the
  // handler holds no storage (GetStorage() is null) and a report names the
  // file and the reason.
  VelOmyStorageHandler(const VelUnicodeString& path, unsigned long mode, unsigned char closes);
  // A handler on an open storage, below `parent` (which may be null).
  VelOmyStorageHandler(VelOmyStorageHandler* parent, VelStorage* storage, unsigned char closes);
  ~VelOmyStorageHandler() override;

  // A handler on the sub-storage `name` (made when missing and the mode
  // writes), one reference for the caller; null on failure.
  VelOmyStorageHandler* OpenStorage(const VelUnicodeString& name, unsigned long mode,
                                    unsigned char closes);
  // A handler on the stream `name`; with mode 2 readable and writable and
  // made when missing. One reference for the caller; null on failure.
  VelOmyStreamHandler* OpenStream(const VelUnicodeString& name, unsigned long mode);
  // Whether the stream `name` exists in this storage.
  unsigned char HasStream(const VelUnicodeString& name);
  // The platform storage, or null when nothing is open.
  VelStorage* GetStorage() const { return _storage; }

 private:
  VelOmyStorageHandler* _parent = nullptr;
  VelStorage* _storage = nullptr;
  unsigned char _closes = 0;
  void* _impl = nullptr;  // the storage runtime's own state
};

#endif
