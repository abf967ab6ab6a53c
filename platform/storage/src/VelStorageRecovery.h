// A journal left beside a storage file by a writer that did not finish (it
// was killed, or its disk filled while it closed): what a reader finds, and
// the recovery that brings the journal's committed transactions into the
// file so that the recording is one file again.
#ifndef VelStorageRecovery_h
#define VelStorageRecovery_h

#include <string>

#include "VelResult.h"

struct sqlite3;

class VelStorageRecovery {
 public:
  // True when a write-ahead or rollback journal is beside `path`.
  static bool JournalLeft(const std::string& path);
  // True when another process has the file open through SQLite: it holds a
  // lock on the file's lock bytes (a connection in WAL mode keeps a shared
  // one from its first read to its close; a writer in the rollback journal
  // holds one while it writes). Its journal is not one left behind.
  static bool InUse(const std::string& path);
  // True when this process may write the file and its folder (and so make
  // the journal's index and remove the journal).
  static bool CanRecover(const std::string& path);
  // Brings the journal into the file and removes it when no other
  // connection has the file open; a failure says why in `reason`. S_FALSE:
  // there is no room on the disk to bring it in (the journal stays as it
  // was, and can be read beside the file).
  static HRESULT Recover(const std::string& path, std::string* reason);
  // True when the failure `rc` (an SQLite result code) of `db` came from a
  // disk without room: SQLite's "full", or a write refused with ENOSPC or
  // EDQUOT (which SQLite may call a disk I/O error).
  static bool NoRoom(sqlite3* db, int rc);
  // What a reader that cannot recover says of the file.
  static std::string NeedsRecovery(const std::string& path);
};

#endif
