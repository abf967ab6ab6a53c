// One structured storage file open in this process: its SQLite connection,
// the element table, and the streams of the file that are open (so that
// handlers on one stream share one VelStream). Kept alive by the storages
// and streams of the file; the last of them closes it, checkpointing the
// journal into the main file.
#ifndef VelStorageFile_h
#define VelStorageFile_h

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "VelResult.h"
#include "VelStorage.h"
#include "VelStorageCheckpointer.h"
#include "VelStorageCommitQueue.h"
#include "VelStorageReport.h"
#include "VelStorageSchema.h"
#include "VelStoragePending.h"
#include "VelStorageState.h"
#include "VelStorageStatements.h"
#include "VelStream.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

class VelStorageFile : public std::enable_shared_from_this<VelStorageFile>, private VelStorageCommitQueue::Writer {
 public:
  // The id of the root storage: elements at the top have it as parent.
  static constexpr int64_t kRootId = 0;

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

  // One element row.
  struct Element {
    int64_t id = 0;
    uint32_t type = 0;
    std::string name;  // UTF-8
    uint64_t size = 0;
  };

  // Finds `name` under `parent`: S_OK with the element, S_FALSE when there
  // is none, a failure code (reported) when the file cannot be read.
  HRESULT Find(int64_t parent, const std::string& name, Element* element);
  // Makes the element `name` of `type` under `parent` (empty for a stream).
  HRESULT Make(int64_t parent, const std::string& name, uint32_t type, Element* element);
  // Find, then (when `make` and the file is writable) Make if missing, in
  // one transaction: S_OK with the element (`made` says whether it is new),
  // S_FALSE when it is missing and not made, or a failure (reported).
  HRESULT FindOrMake(int64_t parent, const std::string& name, uint32_t type, bool make, Element* element,
                     bool* made);
  // The first element under `parent` made after the element `after`
  // (0: from the first): S_OK, S_FALSE when none is left, or a failure.
  HRESULT Next(int64_t parent, int64_t after, Element* element);

  // The stream of element `id` (named `name` for reports), shared with the
  // handlers already open on it; null after a report when its row cannot
  // be read. A writable open lifts a read-only stream to writable. A
  // `fresh` element, just made, starts empty without being read.
  std::shared_ptr<VelStream> OpenStream(int64_t parent, int64_t id, const std::string& name, bool writable,
                                        bool fresh = false);

  // Writes a stream's bytes into its row, in one transaction. A stream
  // made in this process and not yet in the file gets its row then (with
  // the rows of the streams made before it, so that the order of making is
  // kept), and `id` becomes the row's id.
  HRESULT WriteBack(int64_t parent, int64_t* id, const std::string& name, const std::vector<char>& bytes);
  // Several streams of this file written back in one transaction. Threads
  // that write back while another does wait in line, and the first in line
  // writes theirs together in the next transaction (group commit), each
  // caller getting its own result.
  using WriteBackItem = VelStorageWriteBack;
  HRESULT WriteBackTogether(const WriteBackItem* items, size_t count);

  // The check kept with a stream's bytes: it covers the parent and the
  // name too, so that a row moved or renamed by damage does not pass.
  static uint32_t RowCheck(int64_t parent, const std::string& name, const void* data, size_t size);

 private:
  VelStorageFile(std::string path, bool writable);

  HRESULT _Open(bool create, bool whole, std::string* reason);
  // What the open checks beyond the schema: the whole check when `whole`,
  // or unless the state row says the file is as its last writer closed it
  // or another process has it open (`others`: a writer at work, which
  // checked it as it began). Answers the state found.
  HRESULT _CheckState(bool whole, bool others, VelStorageState* state, std::string* reason);
  // Marks the file open, in a transaction of its own (a writer's open).
  HRESULT _MarkOpen(std::string* reason);
  // The whole check on this connection, in a read transaction.
  HRESULT _CheckWhole(std::string* reason);
  // Marks the file closed cleanly, in a transaction of its own (a writer's
  // close, before its checkpoint); a failure leaves it marked open.
  void _MarkClosed();
  HRESULT _Configure(std::string* reason);
  // True when the connection was made by this process (never used across fork).
  bool _Usable(int line);
  // Why the SQLite result `rc` failed, in the report's words.
  std::string _Why(int rc);
  // A failure code from an SQLite result, after a report.
  HRESULT _Fail(int line, const std::string& what, int rc);
  // "; the file-size limit ... is reached" when a failed write to the file
  // at `path` met it, else "".
  static std::string _WriteLimit(const std::string& path);
  HRESULT _ReadRow(sqlite3_stmt* statement, Element* element);
  // Checks an element found through an index against its table row, so
  // that a damaged index never leads to another element (or a loop).
  HRESULT _Verify(int64_t parent, const Element& element);
  // True when element `id` is a storage (the root is one); a failure when
  // it cannot be read. Storages found are remembered.
  HRESULT _IsStorage(int64_t id);
  // Before a name that a lookup did not find is made: the name index must
  // hold one entry per row, so that a damaged index cannot hide an element
  // of that name. Once per connection; S_OK, or a failure after a report.
  HRESULT _ConfirmNames();
  void _ForgetStream(int64_t id, VelStream* stream);
  // Reads a stream's row into `stream`; false after a report.
  bool _Load(int64_t parent, int64_t id, const std::string& name, VelStream* stream);
  // Reads the `size` bytes of row `id` into `bytes` with an incremental
  // blob read; an SQLite result code.
  int _ReadBlob(int64_t id, int64_t size, std::vector<char>* bytes);
  // The write-backs of a batch of the commit line, in one transaction.
  void WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count) override;
  // Writes streams back in one transaction (under the file's lock).
  HRESULT _WriteBack(const WriteBackItem* items, size_t count);
  // Inserts the row of a new stream inside the caller's transaction; a row
  // of that name made meanwhile by another process is taken over.
  HRESULT _InsertStream(int64_t parent, const std::string& name, const std::vector<char>* bytes, int64_t* id);
  // Inserts the rows of two new streams with their bytes (null: none) in
  // one statement, inside the caller's transaction: S_OK with their ids,
  // S_FALSE when one of the names was made meanwhile by another process
  // (nothing inserted), or a failure (reported).
  HRESULT _InsertPair(const VelStoragePending::Stream& first, const std::vector<char>* firstBytes,
                      const VelStoragePending::Stream& second, const std::vector<char>* secondBytes, int64_t* ids);
  // Puts the rows of the first `count` streams made and not yet in the file
  // into it, inside the caller's transaction.
  HRESULT _InsertPending(size_t count, std::map<int64_t, int64_t>* made);
  // Puts every stream made and not yet in the file into it, in one transaction.
  HRESULT _FlushPending();
  // After a commit: the rows made for pending streams, the first `consumed` of which are now in the file.
  void _Made(const std::map<int64_t, int64_t>& made, size_t consumed);
  HRESULT _UpdateStream(int64_t parent, int64_t id, const std::string& name, const std::vector<char>& bytes);
  // Find without ending the read transaction it may begin.
  HRESULT _Find(int64_t parent, const std::string& name, Element* element);

  // Transactions. A lookup reads inside a transaction of its own; while
  // streams it made wait for their first write-back, that transaction is
  // kept, so that the lookups of an exchange and its write-back share one
  // transaction (one set of file locks): the write-back upgrades it, or
  // begins afresh when another connection wrote since it began.
  int _Run(sqlite3_stmt* statement);  // a transaction statement: its result code
  void _BeginRead();                  // a read transaction, unless one is open
  void _EndRead();                    // ends a kept read transaction
  void _Settle();                     // ends the read transaction once nothing waits
  // A file opened immutable cannot change under its reader: one read
  // transaction and one blob handle serve every read until it is closed,
  // rather than a transaction (and the file's change counter read) per
  // statement and a blob handle compiled per stream.
  HRESULT _BeginWrite(int line);
  HRESULT _Commit(int line);
  void _Rollback();

  std::string _path;
  bool _writable = false;
  pid_t _pid = 0;
  sqlite3* _db = nullptr;
  VelStorageStatements _statements;
  std::recursive_mutex _mutex;
  std::map<int64_t, std::weak_ptr<VelStream>> _streams;
  bool _reading = false;  // a read transaction begun by a lookup is open
  bool _immutable = false;
  bool _opened = false;  // the open went through: the close may mark the file closed
  // The largest element id when the file is immutable and as its last
  // writer closed it (an enumeration that ends elsewhere lost rows); -1
  // otherwise.
  int64_t _lastId = -1;
  bool _namesConfirmed = false;  // the whole check ran, or _ConfirmNames did
  std::unordered_set<int64_t> _storageIds;  // elements found to be storages
  int _version = VelStorageSchema::kVersion;  // of the file's schema
  sqlite3_blob* _blob = nullptr;  // kept between stream reads of an immutable file
  // The element an enumeration of an immutable file gave last: a reader
  // that lists, then opens what it listed, finds it without a lookup.
  bool _hasListed = false;
  int64_t _listedParent = 0;
  Element _listed;
  // Owned; left alone in a forked child, where its thread does not exist.
  VelStorageCheckpointer* _checkpointer = nullptr;
  static int _JournalGrew(void* file, sqlite3* db, const char* name, int pages);

  VelStoragePending _pending;
  VelStorageCommitQueue _commits;

  friend class VelStorageStreamOwner;
};

#endif
