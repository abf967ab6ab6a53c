// Walks the elements of a message storage and yields the identifier of
// every stream whose name is a message stream name, in the storage's order.
// It borrows the storage: it must not outlive the message storage (and its
// handle) it was made from. The enumeration position is the storage's own,
// so two iterators over one storage must not be used interleaved.
#ifndef PLMMaintenanceMessageIterator_h
#define PLMMaintenanceMessageIterator_h

#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "VelStorage.h"

class BRANNOCK_API PLMMaintenanceMessageIterator {
 public:
  // Takes the platform storage of `storage`'s handle (none without one).
  explicit PLMMaintenanceMessageIterator(const PLMMaintenanceMessageStorage& storage);
  // A copy walks the same storage, sharing its enumeration position.
  PLMMaintenanceMessageIterator(const PLMMaintenanceMessageIterator& other) = default;
  // Takes the storage of `other`, sharing its enumeration position.
  PLMMaintenanceMessageIterator& operator=(const PLMMaintenanceMessageIterator& other);

  // S_OK with the next message stream's identifier in `id`; S_FALSE when
  // none is left (`id` is then not meaningful); E_UNEXPECTED, reported,
  // without storage; the storage's failure code, reported, when the next
  // element cannot be read (damage or a failing read is never the end).
  HRESULT GetNextMessageStreamId(PLMMaintenanceMessageStreamId& id);

 private:
  // E_FAIL for an element that is not a stream, or whose name is not the
  // name of the identifier it parses to; else the parse of its name.
  HRESULT ConvertSTATSTGToStreamId(STATSTG& element, PLMMaintenanceMessageStreamId& id);

  VelStorage* _Storage;
  short _Restart;
};

#endif
