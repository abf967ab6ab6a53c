// The SQLite connection of one open storage file: its set-up (the defensive
// configuration), its prepared statements, the transaction state, the fork
// check, and the wording of SQLite's failures in reports. It knows nothing
// of elements or streams; the open path (VelStorageOpen) makes the
// connection, the element table and the write-back use it.
//
// Transactions. A lookup reads inside a transaction of its own; while
// streams it made wait for their first write-back, that transaction is
// kept, so that the lookups of an exchange and its write-back share one
// transaction (one set of file locks): the write-back upgrades it, or
// begins afresh when another connection wrote since it began. A file opened
// immutable cannot change under its reader: one read transaction serves
// every read until it is closed.
//
// Not thread-safe: its owner (VelStorageFile) serializes every call.
#ifndef VelStorageConnection_h
#define VelStorageConnection_h

#include <sys/types.h>

#include <string>

#include "VelResult.h"
#include "VelStorageCheckpointer.h"
#include "VelStorageReport.h"
#include "VelStorageStatements.h"

struct sqlite3;
struct sqlite3_stmt;

class VelStorageConnection {
 public:
  // For the file at `path`, made by this process; not open yet.
  VelStorageConnection(std::string path, bool writable);
  // Closes the connection (after the checkpoint of a writer's journal
  // into the file); a connection of the parent process is left alone in a
  // forked child.
  ~VelStorageConnection();
  VelStorageConnection(const VelStorageConnection&) = delete;
  VelStorageConnection& operator=(const VelStorageConnection&) = delete;

  // The process id, asked of the kernel once per process (and after fork).
  static pid_t CurrentProcess();

  const std::string& Path() const { return _path; }
  bool Writable() const { return _writable; }
  bool Immutable() const { return _immutable; }
  sqlite3* Db() const { return _db; }
  VelStorageStatements& Statements() { return _statements; }
  // True when the connection is open and was made by this process.
  bool Made() const { return _db && _pid == CurrentProcess(); }

  // Opens the connection with SQLite's `flags` (to `uri` when the file is
  // opened immutable, `immutable` then true): an SQLite result code.
  int Connect(const std::string& uri, int flags, bool immutable);
  // SQLite's defensive set-up for files that come from elsewhere.
  HRESULT Configure(std::string* reason);
  // Prepares the statements of the element table.
  HRESULT Prepare(std::string* reason) { return _statements.Prepare(_db, reason); }
  // The journal is checkpointed in the background (a writer's connection).
  void StartCheckpoints(bool fullSync);
  // Before the close: the background checkpoints stop (the one under way
  // ends first).
  void StopCheckpoints();

  // True when the connection was made by this process (never used across
  // fork()); otherwise false after a report in the name of `site`.
  bool Usable(VelStorageSite site) const;
  // Why the SQLite result `rc` failed, in the report's words.
  std::string Why(int rc) const;
  // A failure code from an SQLite result, after a report of `what` in the
  // name of `site`.
  HRESULT Fail(VelStorageSite site, const std::string& what, int rc) const;
  // "; the file-size limit ... is reached" when a failed write to the file
  // at `path` met it, else "".
  static std::string WriteLimit(const std::string& path);

  int Run(sqlite3_stmt* statement);  // a transaction statement: its result code
  bool Reading() const { return _reading; }  // a read transaction begun by a lookup is open
  void BeginRead();                  // a read transaction, unless one is open
  void EndRead();                    // ends a kept read transaction
  HRESULT BeginWrite(VelStorageSite site);  // upgrades a kept read transaction, or begins one
  HRESULT Commit(VelStorageSite site);
  void Rollback();
  // True when no transaction is open on the connection.
  bool Idle() const;

 private:
  static int _JournalGrew(void* self, sqlite3* db, const char* name, int pages);

  std::string _path;
  bool _writable = false;
  pid_t _pid = 0;
  sqlite3* _db = nullptr;
  VelStorageStatements _statements;
  bool _reading = false;
  bool _immutable = false;
  // Owned; left alone in a forked child, where its thread does not exist.
  VelStorageCheckpointer* _checkpointer = nullptr;
};

#endif
