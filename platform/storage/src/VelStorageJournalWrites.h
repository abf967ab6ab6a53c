// An SQLite VFS that the storage's connections open their files with. It
// wraps whatever VFS is the default when a file is opened (so that a VFS put
// in front of SQLite's own, such as a test's fault injection, stays
// underneath) and leaves every file alone but the write-ahead journal.
//
// SQLite appends each frame of the journal as two writes: the frame's
// 24-byte header, then its page. For the journal this layer gathers such
// appending writes in a buffer and hands them to the file below as one
// write when the frame that ends a commit has been written whole. A commit
// frame is known by its header: bytes 4-7 (big-endian) hold the size of
// the database after the commit, zero on every other frame. The buffer is
// written out by the write of that frame's page, so a failure to write the
// commit (a full disk...) is returned by that very call, as without this
// layer.
//
// Contract:
// - Nothing is held past the write that ends a commit: another connection
//   or process, which trusts only committed frames, never misses one, and a
//   killed process loses at most a commit it had not ended (which it never
//   reported as done).
// - Every other call on the journal (read, truncate, sync, size, lock,
//   file control, close...) and every write that does not append at the
//   buffer's end writes the buffer out first; so does a write that would
//   take the buffer past kBound bytes. A write that is neither a frame
//   header appended at the journal's end nor the page right after one (the
//   journal's own header, a frame or a frame's header rewritten in place)
//   goes down as it came.
// - When writing the buffer out fails inside a write, its frames are
//   dropped and that write fails (SQLite then gives up their transaction;
//   a commit frame is never written later). Inside any other call they are
//   kept for the next try and the call fails.
#ifndef VelStorageJournalWrites_h
#define VelStorageJournalWrites_h

#include <cstddef>

class VelStorageJournalWrites {
 public:
  // The VFS's name for sqlite3_open_v2, registered (not as the default) at
  // the first call. SQLite's own start-up is left to the caller.
  static const char* Name();

  // The most bytes held, and so handed down in one write: below 128 KiB,
  // as SQLite's unix VFS writes at most 128 KiB - 1 bytes in one call (it
  // cuts a longer write short, and answers SQLITE_FULL).
  static constexpr size_t kBound = 128 * 1024 - 1;
};

#endif
