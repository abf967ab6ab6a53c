// One structured storage file open in this process, the front of the
// storage runtime: the handlers' calls come here, are serialized by the
// file's lock, and go to the parts that do the work (the open path,
// VelStorageOpen; the connection, VelStorageConnection; the element table,
// VelStorageElements; the write-back, VelStorageWriteBack). It keeps the
// streams of the file that are open, so that handlers on one stream share
// one VelStream. Kept alive by the storages and streams of the file; the
// last of them closes it, checkpointing the journal into the main file.
//
// Locking: each public call takes the file's lock (a plain mutex) and the
// private helpers run under it; none of them calls a public one. The parts
// are guarded by it. Write-backs take it only inside the commit line's
// WriteBatch, never around Submit, so that a stream released (and written
// back) by any path never waits for a lock its own thread holds.
#ifndef VelStorageFile_h
#define VelStorageFile_h

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VelResult.h"
#include "VelStorage.h"
#include "VelStorageCommitQueue.h"
#include "VelStorageConnection.h"
#include "VelStorageElements.h"
#include "VelStoragePending.h"
#include "VelStorageReport.h"
#include "VelStorageSchema.h"
#include "VelStorageThreadSafety.h"
#include "VelStorageWriteBack.h"
#include "VelStream.h"

class VelStorageFile final : public std::enable_shared_from_this<VelStorageFile>, private VelStorageCommitQueue::Writer {
 public:
  // The id of the root storage: elements at the top have it as parent.
  static constexpr int64_t kRootId = VelStorageElements::kRootId;

  // The open file at `path`, shared with other handlers of this process on
  // the same file; null (after one report naming the file and the reason)
  // when it cannot be opened. `writable` asks for writing; `create` makes
  // the storage when the file is missing or empty; `whole` runs the whole
  // check of the pages and rows (VelStorageFullCheck) whatever the file's
  // state says.
  static std::shared_ptr<VelStorageFile> Open(const std::string& path, bool writable, bool create,
                                              bool whole = false);

  ~VelStorageFile();
  VelStorageFile(const VelStorageFile&) = delete;
  VelStorageFile& operator=(const VelStorageFile&) = delete;

  const std::string& Path() const { return _path; }
  bool Writable() const { return _writable; }

  using Element = VelStorageElement;

  // Finds `name` under `parent`: S_OK with the element, S_FALSE when there
  // is none, a failure code (reported) when the file cannot be read.
  HRESULT Find(int64_t parent, const std::string& name, Element* element) VEL_EXCLUDES(_mutex);
  // Makes the element `name` of `type` under `parent` (empty for a stream).
  HRESULT Make(int64_t parent, const std::string& name, uint32_t type, Element* element) VEL_EXCLUDES(_mutex);
  // Find, then (when `make` and the file is writable) Make if missing, in
  // one transaction: S_OK with the element (`made` says whether it is new),
  // S_FALSE when it is missing and not made, or a failure (reported).
  HRESULT FindOrMake(int64_t parent, const std::string& name, uint32_t type, bool make, Element* element,
                     bool* made) VEL_EXCLUDES(_mutex);
  // The first element under `parent` made after the element `after`
  // (0: from the first): S_OK, S_FALSE when none is left, or a failure.
  HRESULT Next(int64_t parent, int64_t after, Element* element) VEL_EXCLUDES(_mutex);

  // The stream of element `id` (named `name` for reports), shared with the
  // handlers already open on it; null after a report when its row cannot
  // be read. A writable open lifts a read-only stream to writable. A
  // `fresh` element, just made, starts empty without being read.
  std::shared_ptr<VelStream> OpenStream(int64_t parent, int64_t id, const std::string& name, bool writable,
                                        bool fresh = false) VEL_EXCLUDES(_mutex);

  // Writes a stream's bytes into its row, in one transaction. A stream
  // made in this process and not yet in the file gets its row then (with
  // the rows of the streams made before it, so that the order of making is
  // kept), and `id` becomes the row's id.
  HRESULT WriteBack(int64_t parent, int64_t* id, const std::string& name, const std::vector<char>& bytes) VEL_EXCLUDES(_mutex);
  // Several streams of this file written back in one transaction. Threads
  // that write back while another does wait in line, and the first in line
  // writes theirs together in the next transaction (group commit), each
  // caller getting its own result.
  using WriteBackItem = VelStorageWriteBackItem;
  HRESULT WriteBackTogether(const WriteBackItem* items, size_t count) VEL_EXCLUDES(_mutex);

 private:
  VelStorageFile(std::string path, bool writable);

  // Opens the connection (Open, on a file no other thread knows yet).
  HRESULT _Connect(bool create, bool whole, bool openHere, std::string* reason) VEL_EXCLUDES(_mutex);
  // True while this process's connection to the file is open.
  bool _Connected() VEL_EXCLUDES(_mutex);
  // The whole check, on demand of a later open in this process.
  HRESULT _CheckWhole(std::string* reason) VEL_EXCLUDES(_mutex);
  // The write-backs of a batch of the commit line, in one transaction.
  void WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count) override VEL_EXCLUDES(_mutex);
  // Find, ending the lookup's read transaction unless a new stream waits for it.
  HRESULT _Find(int64_t parent, const std::string& name, Element* element) VEL_REQUIRES(_mutex);
  // The open streams of the rows `made` (provisional id -> row id) are
  // known by their row ids from now on.
  void _Rekey(const VelStorageWriteBack::Made& made) VEL_REQUIRES(_mutex);
  // Puts every stream made and not yet in the file into it.
  HRESULT _FlushPending() VEL_REQUIRES(_mutex);
  // Ends the lookups' read transaction once no new stream waits for it.
  void _Settle() VEL_REQUIRES(_mutex);
  // The stream opened as `key`, now known as `id`, is let go.
  void _ForgetStream(int64_t key, int64_t id) VEL_EXCLUDES(_mutex);

  const std::string _path;
  const bool _writable;
  // Declared in the order they are made; destroyed in reverse, the
  // connection last. The destructor runs alone (the last reference).
  VelStorageMutex _mutex;
  VelStorageConnection _connection VEL_GUARDED_BY(_mutex);
  VelStoragePending _pending VEL_GUARDED_BY(_mutex);
  VelStorageElements _elements VEL_GUARDED_BY(_mutex);
  VelStorageWriteBack _writeBack VEL_GUARDED_BY(_mutex);
  VelStorageCommitQueue _commits;  // its own lock

  std::map<int64_t, std::weak_ptr<VelStream>> _streams VEL_GUARDED_BY(_mutex);
  bool _opened VEL_GUARDED_BY(_mutex) = false;  // the open went through: the close may mark the file closed
  int _version VEL_GUARDED_BY(_mutex) = VelStorageSchema::kVersion;  // of the file's schema

  friend class VelStorageStreamOwner;
};

#endif
