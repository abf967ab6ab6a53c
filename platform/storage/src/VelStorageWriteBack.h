// The write-back of streams into the element table of an open storage file:
// a stream already in the file has its row updated; a stream made in this
// process and not yet in the file (VelStoragePending) gets its row with its
// first write-back, together with the rows of the streams made before it,
// so that the order of making is kept (two rows, an exchange's records, in
// one statement when they can be). A row of that name made meanwhile by
// another process is taken over. Each write-back is one transaction; the
// write-backs of a batch of the commit line (VelStorageCommitQueue) are one
// transaction together, each falling back to its own when the batch fails.
//
// Not thread-safe: its owner (VelStorageFile) serializes every call. The
// rows made (provisional id -> row id) are told to the caller, which keeps
// the map of open streams.
#ifndef VelStorageWriteBack_h
#define VelStorageWriteBack_h

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VelResult.h"
#include "VelStorageCommitQueue.h"
#include "VelStorageConnection.h"
#include "VelStorageElements.h"
#include "VelStoragePending.h"

class VelStorageWriteBack {
 public:
  // Rows made for pending streams: provisional id -> row id.
  using Made = std::map<int64_t, int64_t>;

  VelStorageWriteBack(VelStorageConnection& connection, VelStoragePending& pending, VelStorageElements& elements)
      : _connection(connection), _pending(pending), _elements(elements) {}
  VelStorageWriteBack(const VelStorageWriteBack&) = delete;
  VelStorageWriteBack& operator=(const VelStorageWriteBack&) = delete;

  // Writes the streams `items` back in one transaction; each item's id
  // becomes its row id. Rows made are added to `made`.
  HRESULT Write(const VelStorageWriteBackItem* items, size_t count, Made* made);
  // The write-backs of a batch of the commit line: sets each request's result.
  void WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count, Made* made);
  // Puts every stream made and not yet in the file into it, in one transaction.
  HRESULT FlushPending(Made* made);

 private:
  HRESULT _Update(int64_t parent, int64_t id, const std::string& name, const std::vector<char>& bytes);
  // Inserts the row of a new stream inside the caller's transaction; a row
  // of that name made meanwhile by another process is taken over.
  HRESULT _Insert(int64_t parent, const std::string& name, const std::vector<char>* bytes, int64_t* id);
  // Inserts the rows of two new streams with their bytes (null: none) in
  // one statement, inside the caller's transaction: S_OK with their ids,
  // S_FALSE when one of the names was made meanwhile by another process
  // (nothing inserted), or a failure (reported).
  HRESULT _InsertPair(const VelStoragePending::Stream& first, const std::vector<char>* firstBytes,
                      const VelStoragePending::Stream& second, const std::vector<char>* secondBytes, int64_t* ids);
  // After a commit: the rows made for pending streams, the first `consumed` of which are now in the file.
  void _Made(const Made& rows, size_t consumed, Made* made);

  VelStorageConnection& _connection;
  VelStoragePending& _pending;
  VelStorageElements& _elements;
};

#endif
