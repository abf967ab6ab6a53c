// The library's handle on a message storage (the "Messages" storage of a
// recording): it opens the stream of a message by its identifier, tells
// whether such a stream exists, and opens one log-info stream whose name is
// fixed, from the time, when the object is made.
#ifndef PLMMaintenanceMessageStorage_h
#define PLMMaintenanceMessageStorage_h

#include "PLMMaintenanceMessageStreamId.h"
#include "VelOmyStorageHandler.h"
#include "VelOmyStreamHandler.h"
#include "VelUnicodeString.h"

class BRANNOCK_API PLMMaintenanceMessageStorage {
 public:
  // Keeps `storage` with a reference of its own (when not null); the
  // log-info stream is named after the current time, to the second.
  PLMMaintenanceMessageStorage(VelOmyStorageHandler* storage = nullptr);
  // Shares `other`'s storage (a reference of its own) and its log-info
  // stream name; `other` is left as it was.
  PLMMaintenanceMessageStorage(PLMMaintenanceMessageStorage& other);
  // Takes `other`'s storage only when this object holds none; always
  // copies the log-info stream name. Assigning to itself does nothing.
  PLMMaintenanceMessageStorage& operator=(PLMMaintenanceMessageStorage& other);
  ~PLMMaintenanceMessageStorage();

  // S_OK; S_FALSE (nothing changed) when a storage is already held;
  // E_FAIL for a null one.
  HRESULT SetMessageStorage(VelOmyStorageHandler* storage);
  // 1 when a storage is held, else 0.
  unsigned char HasMessageStorage() const;
  // Releases the storage; SetMessageStorage then accepts another one.
  void ReleaseStorage();

  // The stream of the message `id`, readable and writable, made when new;
  // one reference for the caller. Null without storage (reported) or when
  // the storage cannot open it.
  VelOmyStreamHandler* GetMessageStream(const PLMMaintenanceMessageStreamId& id);
  // Whether the stream of `id` exists (false, reported, without storage).
  unsigned char HasMessageStream(const PLMMaintenanceMessageStreamId& id);
  // The log-info stream ("%Y-%m-%d__%Hh%M__%Ssec_audit.log"); one
  // reference for the caller; null as for GetMessageStream.
  VelOmyStreamHandler* GetLogInfoStream();

  // The storage handle (no reference given), or null.
  VelOmyStorageHandler* GetStorageHandler() const { return _Storage; }
  // The name of the log-info stream, made from the time the object was made.
  const VelUnicodeString& GetLogInfoStreamName() const { return _LogInfoName; }

 private:
  VelOmyStorageHandler* _Storage;
  VelUnicodeString _LogInfoName;
};

#endif
