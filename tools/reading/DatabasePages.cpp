// Pages of an SQLite file read with plain system calls.
#include "DatabasePages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SqliteFormat.h"

using sqlite_format::Be32;

namespace {

// The blocks of the cache: a walk in the file's order costs one read per
// block, and the cache stays at a few MiB.
constexpr size_t kBlockBytes = 64 * 1024;

// True only when all `size` bytes were read. pread may give fewer than asked, so it is repeated
// from where it stopped; an interrupted call is tried again, and the end of the file counts as
// failure. After a false, `out` may be partly filled.
bool ReadAt(int fd, uint64_t offset, size_t size, unsigned char* out) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// The journal's checksum of `size` bytes (a multiple of 8), carried on from `s`.
void WalChecksum(const unsigned char* p, size_t size, bool bigEndian, uint32_t s[2]) {
  uint32_t s0 = s[0], s1 = s[1];
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint32_t x0, x1;
    if (bigEndian) {
      x0 = Be32(p + i);
      x1 = Be32(p + i + 4);
    } else {
      x0 = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
      x1 = uint32_t(p[i + 4]) | uint32_t(p[i + 5]) << 8 | uint32_t(p[i + 6]) << 16 | uint32_t(p[i + 7]) << 24;
    }
    // The order matters: `s1` takes in the `s0` just updated. From 0, 0 the words 1 and 2 give s0
    // = 1 and s1 = 3. Both sums wrap at 32 bits, as the format has it.
    s0 += x0 + s1;
    s1 += x1 + s0;
  }
  s[0] = s0;
  s[1] = s1;
}

}  // namespace

DatabasePages::~DatabasePages() {
  if (_fd >= 0) ::close(_fd);
  if (_walFd >= 0) ::close(_walFd);
}

HRESULT DatabasePages::Open(const std::string& path, uint32_t applicationId, std::string* reason) {
  _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (_fd < 0 || ::fstat(_fd, &st) != 0) {
    *reason = std::string("cannot be read (") + std::strerror(errno) + ")";
    return E_FAIL;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "cannot be read (not a regular file)";
    return E_FAIL;
  }
  _size = uint64_t(st.st_size);
  // The journal is optional. When it cannot be opened or is no regular file, `_walFd` stays -1 and
  // the main file is read alone.
  _walFd = ::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  if (_walFd >= 0) {
    struct stat ws;
    if (::fstat(_walFd, &ws) == 0 && S_ISREG(ws.st_mode)) {
      _walSize = uint64_t(ws.st_size);
    } else {
      ::close(_walFd);
      _walFd = -1;
    }
  }
  return _Start(applicationId, reason);
}

HRESULT DatabasePages::OpenBytes(const void* file, size_t fileSize, const void* wal, size_t walSize,
                                 uint32_t applicationId, std::string* reason) {
  // Only the pointers are kept, so the bytes must outlive this object. Page hands out pointers
  // straight into them.
  _bytes = static_cast<const unsigned char*>(file);
  _size = fileSize;
  _walBytes = static_cast<const unsigned char*>(wal);
  _walSize = wal ? walSize : 0;
  return _Start(applicationId, reason);
}

bool DatabasePages::_ReadMain(uint64_t offset, size_t size, unsigned char* out) {
  // Written as a subtraction so that offset + size cannot overflow. With 100 bytes, offset 90 and
  // size 20 fail because 20 > 10.
  if (offset > _size || size > _size - offset) return false;
  if (_bytes) {
    std::memcpy(out, _bytes + offset, size);
    return true;
  }
  return ReadAt(_fd, offset, size, out);
}

bool DatabasePages::_ReadWal(uint64_t offset, size_t size, unsigned char* out) {
  if (offset > _walSize || size > _walSize - offset) return false;
  if (_walBytes) {
    std::memcpy(out, _walBytes + offset, size);
    return true;
  }
  return _walFd >= 0 && ReadAt(_walFd, offset, size, out);
}

// Shared by both ways of opening. The header checks come first, then the page size, then the
// counts derived from it; the journal comes last because it needs them all.
HRESULT DatabasePages::_Start(uint32_t applicationId, std::string* reason) {
  if (_size < sqlite_format::kHeaderSize || !_ReadMain(0, sizeof _header, _header)) {
    *reason = _size == 0 ? "empty" : "not a storage (too short for a storage file)";
    return E_FAIL;
  }
  // 16 bytes are compared: the 15 characters and the zero that ends the literal, which is part of
  // the file's signature.
  if (std::memcmp(_header, "SQLite format 3", 16) != 0) {
    *reason = "not a storage (not an SQLite database)";
    return E_FAIL;
  }
  if (Be32(_header + 68) != applicationId) {
    *reason = "not a storage (a database of another program)";
    return E_FAIL;
  }
  _pageSize = uint32_t(_header[16]) << 8 | _header[17];
  // 65536 does not fit in the two-byte field, and the format stores it as 1.
  if (_pageSize == 1) _pageSize = 65536;
  // A valid size is a power of two of at least 512. Anything else is taken as damage and worked
  // out from the pages.
  if (_pageSize < 512 || (_pageSize & (_pageSize - 1)) != 0) _pageSize = _GuessPageSize();
  // Byte 20 is the space reserved at the end of each page, and at least 480 bytes must remain
  // usable: a page of 512 may reserve 32 at most. Zero is tested first, or the subtraction would
  // wrap.
  if (_pageSize == 0 || _header[20] > _pageSize - 480) {
    *reason = "damaged (bad page size)";
    return E_FAIL;
  }
  _usable = _pageSize - _header[20];
  // Only whole pages count: 10000 bytes at 4096 a page hold 2.
  _mainPages = uint32_t(std::min<uint64_t>(_size / _pageSize, UINT32_MAX));
  // The header's count holds when it was written with the change counter.
  const uint32_t counted = Be32(_header + 28);
  _pages = counted != 0 && Be32(_header + 92) == Be32(_header + 24) ? counted : _mainPages;
  // When the header counts 10 pages and the file holds 7, `_pages` is 10 and `_lastPresent` 7, so
  // pages 8 to 10 are missing.
  _lastPresent = std::min(_pages, _mainPages);
  // A block is a whole number of pages, since both sizes are powers of two, so no page straddles
  // two blocks.
  _blockSize = std::max<size_t>(kBlockBytes, _pageSize);
  _blocks.reset(new unsigned char[kSlots * _blockSize]);
  // The slot arrays have no initial value of their own. Without this Page could take a slot for
  // filled.
  std::fill(std::begin(_slotBlock), std::end(_slotBlock), 0);
  std::fill(std::begin(_slotBytes), std::end(_slotBytes), 0);
  if (_walSize > 0) _ReadJournal();
  return S_OK;
}

uint32_t DatabasePages::_GuessPageSize() {
  // The header's page size is damaged: the smallest size for which page 1's
  // b-tree header and cell offsets fit in the page and page 2 starts as a
  // b-tree page does. Page 1's cells lie at its end, so a size too small
  // puts them past it.
  unsigned char head[12];
  if (!_ReadMain(100, sizeof head, head)) return 0;
  const unsigned char type = head[0];
  if (type != sqlite_format::kTableLeaf && type != sqlite_format::kTableInterior) return 0;
  const uint32_t cells = uint32_t(head[3]) << 8 | head[4];
  uint32_t content = uint32_t(head[5]) << 8 | head[6];
  if (content == 0) content = 65536;
  for (uint32_t size = 512; size <= 65536; size *= 2) {
    // Page 1's b-tree header comes after the 100-byte file header and takes 8 bytes in a leaf and
    // 12 in an interior page, then 2 bytes for each cell. A leaf with 10 cells ends its offsets at
    // 128.
    const uint32_t first = 100 + (type == sqlite_format::kTableLeaf ? 8 : 12) + 2 * cells;
    unsigned char next = 0;
    // With the cell content starting at 3900, the sizes 512, 1024 and 2048 are passed over, and
    // 4096 is the first one tried.
    if (content >= size || first > content) continue;
    // When page 2 would start past the file's end, larger sizes would too, so the search ends. A
    // file of one page therefore cannot be guessed.
    if (!_ReadMain(size, 1, &next)) return 0;
    // The four types of b-tree page: table leaf, table interior, index leaf, index interior.
    if (next == 0x0D || next == 0x05 || next == 0x0A || next == 0x02) {
      _guessed = true;
      return size;
    }
  }
  return 0;
}

void DatabasePages::_ReadJournal() {
  unsigned char head[sqlite_format::kWalHeaderSize];
  if (!_ReadWal(0, sizeof head, head)) return;
  const uint32_t magic = Be32(head);
  // The lowest bit of the magic only tells the byte order used for the checksums. A journal with
  // another page size is ignored as if there were none.
  if ((magic & ~1u) != sqlite_format::kWalMagic || Be32(head + 8) != _pageSize) return;
  // Set before the checksum is tested: a journal with a damaged header is reported as present with
  // no frames that count.
  _hasJournal = true;
  const bool bigEndian = magic & 1;
  uint32_t sum[2] = {0, 0};
  // The sum over the header is also the starting value for the first frame, so `sum` must be
  // carried on and not reset.
  WalChecksum(head, 24, bigEndian, sum);
  if (sum[0] != Be32(head + 24) || sum[1] != Be32(head + 28)) return;
  const uint32_t salt1 = Be32(head + 16), salt2 = Be32(head + 20);

  std::unique_ptr<unsigned char[]> frame(new unsigned char[sqlite_format::kWalFrameHeaderSize + _pageSize]);
  const uint64_t frameSize = sqlite_format::kWalFrameHeaderSize + _pageSize;
  std::vector<std::pair<uint32_t, uint64_t>> pending;  // frames since the last commit
  uint32_t committedPages = 0;
  for (uint64_t at = sqlite_format::kWalHeaderSize; at + frameSize <= _walSize; at += frameSize) {
    if (!_ReadWal(at, frameSize, frame.get())) break;
    const unsigned char* f = frame.get();
    // The salts change when the journal is started over, so a frame with other salts is left from
    // an earlier round and ends the valid part.
    if (Be32(f + 8) != salt1 || Be32(f + 12) != salt2) break;
    // The sum covers the frame header's first 8 bytes and then the page, on top of all frames
    // before it. One bad frame therefore ends the reading, since none behind it could be verified.
    WalChecksum(f, 8, bigEndian, sum);
    WalChecksum(f + sqlite_format::kWalFrameHeaderSize, _pageSize, bigEndian, sum);
    if (sum[0] != Be32(f + 16) || sum[1] != Be32(f + 20)) break;
    const uint32_t page = Be32(f);
    if (page == 0) break;
    pending.emplace_back(page, at + sqlite_format::kWalFrameHeaderSize);
    // A nonzero size marks a commit and gives the database's pages after it. Only then do the
    // pending frames count: with page 3, page 5 (commit) and page 3 again, the last frame is
    // dropped and two count.
    if (const uint32_t size = Be32(f + 4)) {
      for (const auto& p : pending) _walPages.push_back(p);
      _walFrames += uint32_t(pending.size());
      pending.clear();
      committedPages = size;
    }
  }
  // With nothing committed, the page counts from _Start stay as they are.
  if (_walPages.empty()) return;
  // The latest frame of each page counts.
  std::stable_sort(_walPages.begin(), _walPages.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < _walPages.size(); ++i) {
    if (kept > 0 && _walPages[kept - 1].first == _walPages[i].first)
      _walPages[kept - 1] = _walPages[i];
    else
      _walPages[kept++] = _walPages[i];
  }
  _walPages.resize(kept);
  // Pages past the committed size are not part of the database, and a
  // database grows by at most one page a frame: a page number past that is
  // damage (and would cost memory in the readers for nothing).
  const uint64_t most = uint64_t(_mainPages) + _walPages.size();
  while (!_walPages.empty() && (_walPages.back().first > committedPages || _walPages.back().first > most))
    _walPages.pop_back();
  // The commit's size replaces the header's count and may be smaller than the file, in which case
  // Page refuses the pages behind it.
  _pages = committedPages;
  _lastPresent = std::min(_pages, std::max(_mainPages, _walPages.empty() ? 0u : _walPages.back().first));
}

uint64_t DatabasePages::_WalOffset(uint32_t n) const {
  auto found = std::lower_bound(_walPages.begin(), _walPages.end(), n,
                                [](const auto& entry, uint32_t page) { return entry.first < page; });
  // 0 can stand for "none" because a frame's page bytes always lie behind the journal's header.
  return found != _walPages.end() && found->first == n ? found->second : 0;
}

uint32_t DatabasePages::HeaderField(size_t offset) const { return offset + 4 <= sizeof _header ? Be32(_header + offset) : 0; }

// The journal is asked first, since its frame is newer than the file's copy. The pointer leads
// into the caller's bytes, `_walPage` or a cache slot, and the last two are overwritten by later
// calls.
const unsigned char* DatabasePages::Page(uint32_t n) {
  if (n == 0 || n > _lastPresent) return nullptr;
  if (!_walPages.empty()) {
    if (const uint64_t at = _WalOffset(n)) {
      if (_walBytes) return at + _pageSize <= _walSize ? _walBytes + at : nullptr;
      if (!_walPage) _walPage.reset(new unsigned char[_pageSize]);
      return _ReadWal(at, _pageSize, _walPage.get()) ? _walPage.get() : nullptr;
    }
  }
  // A page the journal does not hold must lie whole within the main file.
  if (n > _mainPages) return nullptr;
  const uint64_t offset = uint64_t(n - 1) * _pageSize;
  if (_bytes) return _bytes + offset;
  const uint64_t block = offset / _blockSize;
  // Each block has one possible slot: blocks 0 and 64 share slot 0 and displace each other. At
  // 4096 bytes a page, a block holds 16 pages, so page 17 starts block 1.
  const size_t slot = size_t(block % kSlots);
  unsigned char* data = _blocks.get() + slot * _blockSize;
  if (_slotBlock[slot] != block + 1) {
    const uint64_t start = block * _blockSize;
    // The file's last block may be shorter than a full one. The subtraction cannot wrap, as the
    // page was found to lie within `_size`.
    const size_t want = size_t(std::min<uint64_t>(_blockSize, _size - start));
    size_t done = 0;
    while (done < want) {
      const ssize_t got = ::pread(_fd, data + done, want - done, off_t(start + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += size_t(got);
    }
    // The slot is marked even after a short read, with the bytes that arrived. Pages within them
    // are served, and the others are missing without another read while the block stays cached.
    _slotBlock[slot] = block + 1;
    _slotBytes[slot] = done;
  }
  const size_t within = size_t(offset - block * _blockSize);
  if (within + _pageSize > _slotBytes[slot]) return nullptr;  // the file shrank meanwhile
  return data + within;
}

// Works from the counts and the journal's list alone and reads no page.
std::vector<std::pair<uint32_t, uint32_t>> DatabasePages::MissingRanges() const {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (_pages <= _mainPages) return ranges;
  // Pages past the file's end, less those the journal holds.
  uint32_t from = _mainPages + 1;
  // Starts at the first journal page behind the main file. With 7 pages in the file, 12 in the
  // database and 9 and 10 in the journal, the ranges are 8 to 8 and 11 to 12.
  auto it = std::upper_bound(_walPages.begin(), _walPages.end(), _mainPages,
                             [](uint32_t page, const auto& entry) { return page < entry.first; });
  for (; it != _walPages.end() && from <= _pages; ++it) {
    if (it->first > from) ranges.emplace_back(from, it->first - 1);
    from = it->first + 1;
  }
  if (from <= _pages) ranges.emplace_back(from, _pages);
  return ranges;
}
