// The open path of a storage file, in the order it runs: the checks made
// before SQLite touches the file (that the path reaches a regular file, or a
// folder to make one in, within the path limits, and that an existing file
// is one of ours by its header), then the connection's open (a reader of a
// closed recording opens it immutable; a journal left behind is recovered
// when this process may write), SQLite's defensive set-up, the schema, the
// file's state row (the whole check of pages and rows when the file was not
// closed cleanly) and only then, for a writer, anything written: the
// journal mode and the state row marked open. The writer's close marks it
// closed again.
//
// Each step answers a failure with the reason in the report's words; the
// caller (VelStorageFile::Open) reports it once, naming the file.
#ifndef VelStorageOpen_h
#define VelStorageOpen_h

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "VelResult.h"
#include "VelStorageConnection.h"
#include "VelStorageElements.h"
#include "VelStorageState.h"

class VelStorageOpen {
 public:
  // What the checks before SQLite found at the path.
  struct Found {
    bool exists = false;  // a regular file (else: a file to make)
    struct stat info {};  // of the existing file
  };

  // The checks of `path` before anything opens it: S_OK with what is
  // there, or a failure with `reason`.
  static HRESULT Reach(const std::string& path, bool writable, bool create, Found* found, std::string* reason);
  // The header of an existing file not open in this process yet: S_OK when
  // SQLite may open it, or a failure with `reason`.
  static HRESULT CheckHeader(const std::string& path, const Found& found, bool writable, bool create,
                             std::string* reason);
  // Opens `connection` on its file and checks it, making the storage when
  // `create` and the file is new or empty; `whole` runs the whole check.
  // `version` is the file's schema version. `openHere` says that another
  // connection of this process has the file open: it is in use then, and
  // is not probed for other processes (closing the probe's descriptor would
  // drop every lock this process holds on the file).
  static HRESULT Connect(VelStorageConnection& connection, VelStorageElements& elements, bool create, bool whole,
                         bool openHere, int* version, std::string* reason);
  // The whole check on an open connection, in a read transaction.
  static HRESULT CheckWhole(VelStorageConnection& connection, std::string* reason);
  // Marks the file closed cleanly, in a transaction of its own (a writer's
  // close, before its checkpoint); a failure leaves it marked open.
  static void MarkClosed(VelStorageConnection& connection);
  // Removes a file (and its journals) that a failed open made.
  static void Discard(const std::string& path);

 private:
  // What the open checks beyond the schema: the whole check when `whole`,
  // or unless the state row says the file is as its last writer closed it
  // or another process has it open (`others`: a writer at work, which
  // checked it as it began). Answers the state found.
  static HRESULT _CheckState(VelStorageConnection& connection, VelStorageElements& elements, bool whole,
                             bool others, VelStorageState* state, std::string* reason);
  // Marks the file open, in a transaction of its own (a writer's open).
  static HRESULT _MarkOpen(VelStorageConnection& connection, std::string* reason);
};

#endif
