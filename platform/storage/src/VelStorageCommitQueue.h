// Group commit: the write-backs of several threads on one storage file that
// come while another is being written wait in line, and the first in line
// writes all of them in one transaction; each caller still gets the result
// of its own write-back. A caller alone is never made to wait: it finds the
// line empty and writes at once.
//
// The leader takes the whole line as it stands when its turn comes (so a
// batch holds every write-back that arrived while the one before it was
// written), writes it without holding the line's lock, and wakes the
// callers it wrote for. While more came meanwhile it writes those too, up
// to kBatchesPerLeader batches, then wakes the next in line.
#ifndef VelStorageCommitQueue_h
#define VelStorageCommitQueue_h

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "VelResult.h"

// One stream to write back: where its row is (its id is updated once the
// row is made) and its bytes. The pointers are the caller's, kept alive by
// it until its write-back returns.
struct VelStorageWriteBackItem {
  int64_t parent;
  int64_t* id;
  const std::string* name;
  const std::vector<char>* bytes;
};

class VelStorageCommitQueue {
 public:
  // One caller's write-back and its result.
  struct Request {
    const VelStorageWriteBackItem* items = nullptr;
    size_t count = 0;
    HRESULT result = S_OK;
    bool done = false;
    std::condition_variable wake;
  };

  // Writes a batch: sets the result of each of the `count` requests.
  class Writer {
   public:
    virtual void WriteBatch(Request* const* requests, size_t count) = 0;

   protected:
    ~Writer() = default;
  };

  VelStorageCommitQueue() = default;
  VelStorageCommitQueue(const VelStorageCommitQueue&) = delete;
  VelStorageCommitQueue& operator=(const VelStorageCommitQueue&) = delete;

  // Writes `count` items through `writer`, in a batch with the write-backs
  // of other threads waiting at the same time; answers this one's result.
  HRESULT Submit(const VelStorageWriteBackItem* items, size_t count, Writer* writer);

 private:
  // The batches one leader writes at most before it hands over.
  static constexpr int kBatchesPerLeader = 8;

  std::mutex _mutex;
  std::deque<Request*> _line;
  bool _writing = false;  // a leader is at work: the one first in line waits
};

#endif
