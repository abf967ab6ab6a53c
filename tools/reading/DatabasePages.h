// The pages of an SQLite database file as its last commit left them, read
// without SQLite: the file's own pages, overlaid by the committed frames of
// its WAL journal when one is beside it. The file is opened read-only and
// never changed (no lock, nothing made beside it). A page that the file does
// not hold whole (past a cut, or a journal frame that does not count) is
// missing. Pages are read with pread through a small cache of blocks, so a
// walk that goes through the file in order reads it at the speed of the disk
// in bounded memory; nothing is zero-filled before it is read into.
#ifndef DatabasePages_h
#define DatabasePages_h

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelResult.h"

class DatabasePages {
 public:
  DatabasePages() = default;
  ~DatabasePages();
  DatabasePages(const DatabasePages&) = delete;
  DatabasePages& operator=(const DatabasePages&) = delete;

  // Opens the file at `path` and, when there is one, its journal. E_FAIL
  // with `reason` when it cannot be read or is not an SQLite database of
  // application `applicationId` with a usable header.
  HRESULT Open(const std::string& path, uint32_t applicationId, std::string* reason);
  // The same over bytes the caller keeps (tests, fuzzing); `wal` may be empty.
  HRESULT OpenBytes(const void* file, size_t fileSize, const void* wal, size_t walSize, uint32_t applicationId,
                    std::string* reason);

  uint32_t PageSize() const { return _pageSize; }
  // Whether the header's page size was damaged and the size was found from
  // the pages themselves.
  bool PageSizeGuessed() const { return _guessed; }
  // The bytes of a page that b-tree content may use.
  uint32_t UsableSize() const { return _usable; }
  // The pages the database has, as its header (or the journal's last
  // commit) says; some of them may be missing.
  uint32_t Pages() const { return _pages; }
  // The highest page number that may be present (no page above it is).
  uint32_t LastPresent() const { return _lastPresent; }
  // The 4-byte header field at `offset` (below 100) of the database header.
  uint32_t HeaderField(size_t offset) const;
  // Whether a journal was found beside the file, and how many of its frames count.
  bool HasJournal() const { return _hasJournal; }
  uint32_t JournalFrames() const { return _walFrames; }

  // Page `n` (from 1): PageSize() bytes, valid until the next call; null
  // when it is missing.
  const unsigned char* Page(uint32_t n);

  // The ranges of pages 1..Pages() that are missing, first to last.
  std::vector<std::pair<uint32_t, uint32_t>> MissingRanges() const;

 private:
  HRESULT _Start(uint32_t applicationId, std::string* reason);
  uint32_t _GuessPageSize();
  void _ReadJournal();
  // `size` bytes of the file at `offset` into `out`: false when they are not all there.
  bool _ReadMain(uint64_t offset, size_t size, unsigned char* out);
  bool _ReadWal(uint64_t offset, size_t size, unsigned char* out);
  // Offset of page `n`'s latest frame in the journal, or 0.
  uint64_t _WalOffset(uint32_t n) const;

  int _fd = -1, _walFd = -1;
  const unsigned char* _bytes = nullptr;  // OpenBytes
  const unsigned char* _walBytes = nullptr;
  uint64_t _size = 0, _walSize = 0;
  unsigned char _header[100] = {};
  uint32_t _pageSize = 0, _usable = 0, _pages = 0, _mainPages = 0, _lastPresent = 0;
  bool _hasJournal = false;
  bool _guessed = false;
  uint32_t _walFrames = 0;
  // (page, offset of its latest committed frame's page bytes), by page.
  std::vector<std::pair<uint32_t, uint64_t>> _walPages;

  // The block cache: `kSlots` blocks of the main file, each `_blockSize` bytes.
  static constexpr size_t kSlots = 64;
  size_t _blockSize = 0;
  std::unique_ptr<unsigned char[]> _blocks;
  uint64_t _slotBlock[kSlots];  // the block a slot holds, plus one (0: none)
  size_t _slotBytes[kSlots];    // the bytes of it that the file holds
  std::unique_ptr<unsigned char[]> _walPage;  // the last page read from the journal
};

#endif
