// The page-level walk of the element table.
#include "ElementScan.h"

#include <algorithm>
#include <cstring>

#include "SqliteFormat.h"
#include "VelStorageRowCheck.h"

using namespace sqlite_format;

namespace {

// No b-tree of a file is deeper (SQLite's own limit is 20).
constexpr int kMaxDepth = 24;
// No stream row is larger than SQLite's largest value.
constexpr uint64_t kMaxPayload = uint64_t(1) << 31;

const char kMissing[] = "past the end of the file";
const char kNotPage[] = "not a page of the element table";
const char kBadPage[] = "a damaged page of the element table";
const char kBadOverflow[] = "a damaged overflow page";
const char kLoop[] = "a page reached twice";
const char kUnreadable[] = "cannot be read";

// The columns of an element row: id (the row id), parent, name, type, crc,
// data (their layout and the row check: VelStorageRowCheck.h).
constexpr int kColumns = 6;

// A record's fields: serial type, offset of the value in the payload.
struct Field {
  uint64_t type;
  uint64_t at;
};

// Parses the header of a record of `size` bytes of which the first `present`
// are in `p`: up to `max` fields. The number of fields, -1 when the header is
// damaged or not all there, or when the values do not fill the record.
int ParseRecord(const unsigned char* p, uint64_t present, uint64_t size, Field* fields, int max) {
  uint64_t headerSize = 0;
  const unsigned char* end = p + std::min(present, size);
  int n = ReadVarint(p, end, &headerSize);
  if (n == 0 || headerSize < uint64_t(n) || headerSize > std::min(present, size)) return -1;
  const unsigned char* at = p + n;
  const unsigned char* headerEnd = p + headerSize;
  uint64_t offset = headerSize;
  int count = 0;
  while (at < headerEnd) {
    uint64_t type;
    n = ReadVarint(at, headerEnd, &type);
    const int64_t bytes = n ? SerialSize(type) : -1;
    if (bytes < 0 || count == max) return -1;
    fields[count++] = {type, offset};
    offset += uint64_t(bytes);
    if (offset > size) return -1;
    at += n;
  }
  return offset == size ? count : -1;
}

}  // namespace

ElementScan::ElementScan(DatabasePages& pages) : _pages(pages) {}
ElementScan::~ElementScan() = default;

void ElementScan::_Lost(uint32_t page, const char* reason) { _lost.emplace_back(page, reason); }

bool ElementScan::_Take(uint32_t page, Mark mark) {
  if (page >= _marks.size()) return true;  // never present: nothing to mark
  if (_marks[page] != kUnseen) return false;
  _marks[page] = mark;
  return true;
}

void ElementScan::_Grow(uint64_t size, uint64_t keep) {
  if (size <= _payloadCapacity) return;
  uint64_t capacity = std::max<uint64_t>(_payloadCapacity * 2, 64 * 1024);
  while (capacity < size) capacity *= 2;
  std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity]);  // not zero-filled: written before read
  if (keep) std::memcpy(grown.get(), _payload.get(), keep);
  _payload = std::move(grown);
  _payloadCapacity = capacity;
}

void ElementScan::_MarkFreelist() {
  // Trunk pages name the free pages; a damaged list only costs what it would
  // have left out.
  uint32_t trunk = _pages.HeaderField(32);
  while (trunk != 0 && trunk <= _pages.LastPresent() && _Take(trunk, kFree)) {
    const unsigned char* p = _pages.Page(trunk);
    if (!p) break;
    const uint32_t count = Be32(p + 4);
    if (count > _pages.UsableSize() / 4 - 2) break;
    for (uint32_t i = 0; i < count; ++i) _Take(Be32(p + 8 + 4 * i), kFree);
    trunk = Be32(p);
  }
}

void ElementScan::_ReadSchema() {
  // The schema is small: page 1 is its only page in every storage file, and
  // an interior page 1 is followed one level down.
  const unsigned char* first = _pages.Page(1);
  if (!first) return;
  std::unique_ptr<unsigned char[]> copy(new unsigned char[_pages.PageSize()]);
  std::memcpy(copy.get(), first, _pages.PageSize());
  std::vector<uint32_t> leaves;
  const uint32_t usable = _pages.UsableSize();
  auto cells = [&](const unsigned char* page, size_t at, size_t headerSize) -> uint16_t {
    const uint16_t count = Be16(page + at + 3);
    return at + headerSize + 2 * size_t(count) <= usable ? count : 0;
  };
  std::vector<std::unique_ptr<unsigned char[]>> pages;
  std::vector<size_t> starts;
  if (copy[100] == kTableLeaf) {
    pages.push_back(std::move(copy));
    starts.push_back(100);
  } else if (copy[100] == kTableInterior) {
    const uint16_t count = cells(copy.get(), 100, 12);
    for (uint16_t i = 0; i < count; ++i) {
      const size_t cell = Be16(copy.get() + 112 + 2 * i);
      if (cell + 4 <= usable) leaves.push_back(Be32(copy.get() + cell));
    }
    leaves.push_back(Be32(copy.get() + 108));
    _Take(1, kTree);
    for (uint32_t n : leaves) {
      const unsigned char* p = n > 1 ? _pages.Page(n) : nullptr;
      if (!p || p[0] != kTableLeaf || !_Take(n, kTree)) continue;
      pages.emplace_back(new unsigned char[_pages.PageSize()]);
      std::memcpy(pages.back().get(), p, _pages.PageSize());
      starts.push_back(0);
    }
  }
  for (size_t k = 0; k < pages.size() && _root == 0; ++k) {
    const unsigned char* page = pages[k].get();
    const size_t at = starts[k];
    const uint16_t count = cells(page, at, 8);
    for (uint16_t i = 0; i < count && _root == 0; ++i) {
      const size_t cell = Be16(page + at + 8 + 2 * i);
      if (cell >= usable) continue;
      const unsigned char* end = page + usable;
      uint64_t size, rowid;
      int n = ReadVarint(page + cell, end, &size);
      int m = n ? ReadVarint(page + cell + n, end, &rowid) : 0;
      if (!m) continue;
      const uint64_t local = LocalPayload(size, usable);
      const unsigned char* payload = page + cell + n + m;
      if (local != size || payload + local > end) continue;  // a schema row never overflows here
      Field fields[5];
      if (ParseRecord(payload, local, size, fields, 5) != 5) continue;
      auto text = [&](int f, const char* want) {
        const size_t length = std::strlen(want);
        return SerialIsText(fields[f].type) && uint64_t(SerialSize(fields[f].type)) == length &&
               std::memcmp(payload + fields[f].at, want, length) == 0;
      };
      if (text(0, "table") && text(1, "element") && SerialIsInteger(fields[3].type)) {
        const int64_t root = SerialInteger(fields[3].type, payload + fields[3].at);
        if (root > 1 && root <= int64_t(_pages.Pages())) _root = uint32_t(root);
      }
    }
  }
  _Take(1, kTree);
}

bool ElementScan::Run(Sink& sink) {
  _sink = &sink;
  _marks.assign(size_t(_pages.LastPresent()) + 1, kUnseen);
  _leaf.reset(new unsigned char[_pages.PageSize()]);
  if (_pages.PageSizeGuessed()) _Lost(1, "a damaged page size in the header (found from the pages)");
  _MarkFreelist();
  _ReadSchema();
  bool go = true;
  if (_root != 0) {
    go = _Walk(_root, 1, INT64_MIN, INT64_MAX, 0);
  } else {
    _Lost(1, "the schema names no element table");
    go = _FillGap(INT64_MIN, INT64_MAX);
  }
  _sink = nullptr;
  return go;
}

bool ElementScan::_Walk(uint32_t number, uint32_t from, int64_t lo, int64_t hi, int depth) {
  if (lo >= hi) return true;
  const unsigned char* page = _pages.Page(number);
  if (!page) {
    // Pages past the end of a cut file are named once, as ranges, by Unread().
    if (number == 0 || number > _pages.Pages()) _Lost(from, kBadPage);
    else if (number <= _pages.LastPresent()) _Lost(number, kUnreadable);
    return _FillGap(lo, hi);
  }
  if (depth >= kMaxDepth || (page[0] != kTableLeaf && page[0] != kTableInterior) || number == 1) {
    _Lost(number, kNotPage);
    return _FillGap(lo, hi);
  }
  if (!_Take(number, kTree)) {
    _Lost(number, kLoop);
    return _FillGap(lo, hi);
  }
  if (page[0] == kTableLeaf) {
    std::memcpy(_leaf.get(), page, _pages.PageSize());
    return _Leaf(_leaf.get(), number, lo, hi, true);
  }
  // An interior page: its own copy, so that the walk below can read others.
  if (size_t(depth) >= _levels.size()) _levels.emplace_back(new unsigned char[_pages.PageSize()]);
  unsigned char* copy = _levels[size_t(depth)].get();
  std::memcpy(copy, page, _pages.PageSize());
  const uint32_t usable = _pages.UsableSize();
  const uint16_t count = Be16(copy + 3);
  const size_t cells = 12 + 2 * size_t(count);
  if (cells > usable) {
    _Lost(number, kBadPage);
    return _FillGap(lo, hi);
  }
  int64_t low = lo;
  bool lostChild = false;  // a cell since `low` cannot be read: its rows come from the leaves found elsewhere
  for (uint16_t i = 0; i < count; ++i) {
    const size_t cell = Be16(copy + 12 + 2 * i);
    uint64_t key = 0;
    if (cell < cells || cell + 5 > usable || !ReadVarint(copy + cell + 4, copy + usable, &key)) {
      _Lost(number, kBadPage);
      lostChild = true;
      continue;
    }
    const int64_t upTo = std::min(int64_t(key), hi);
    if (upTo <= low) continue;  // keys out of order: what that child holds is outside this range
    if (!(lostChild ? _FillGap(low, upTo) : _Walk(Be32(copy + cell), number, low, upTo, depth + 1))) return false;
    lostChild = false;
    low = upTo;
  }
  if (lostChild) return _FillGap(low, hi);
  return _Walk(Be32(copy + 8), number, low, hi, depth + 1);
}

void ElementScan::_FindLeaves() {
  _searched = true;
  const uint32_t usable = _pages.UsableSize();
  for (uint32_t n = 2; n <= _pages.LastPresent(); ++n) {
    if (_marks[n] == kFree) continue;
    const unsigned char* p = _pages.Page(n);
    if (!p || p[0] != kTableLeaf) continue;
    const uint16_t count = Be16(p + 3);
    if (count == 0 || 8 + 2 * size_t(count) > usable) continue;
    int64_t ids[2];
    bool good = true;
    for (int k = 0; k < 2 && good; ++k) {
      const size_t cell = Be16(p + 8 + 2 * (k == 0 ? 0 : count - 1));
      uint64_t size = 0, rowid = 0;
      const int a = cell < usable ? ReadVarint(p + cell, p + usable, &size) : 0;
      good = a && ReadVarint(p + cell + a, p + usable, &rowid);
      ids[k] = int64_t(rowid);
    }
    if (good && ids[0] <= ids[1]) _leaves.push_back({n, ids[0], ids[1]});
  }
  std::sort(_leaves.begin(), _leaves.end(), [](const Leaf& a, const Leaf& b) { return a.first < b.first; });
}

bool ElementScan::_FillGap(int64_t lo, int64_t hi) {
  if (!_searched) _FindLeaves();
  auto it = std::upper_bound(_leaves.begin(), _leaves.end(), lo,
                             [](int64_t key, const Leaf& leaf) { return key < leaf.first; });
  while (it != _leaves.begin() && std::prev(it)->last > lo) --it;
  for (; it != _leaves.end() && it->first <= hi; ++it) {
    if (it->last <= lo || _Seen(it->page)) continue;
    const unsigned char* p = _pages.Page(it->page);
    if (!p) continue;
    _Take(it->page, kTree);
    std::memcpy(_leaf.get(), p, _pages.PageSize());
    if (!_Leaf(_leaf.get(), it->page, lo, hi, false)) return false;
  }
  return true;
}

bool ElementScan::_Leaf(const unsigned char* page, uint32_t number, int64_t lo, int64_t hi, bool fromTree) {
  const uint32_t usable = _pages.UsableSize();
  const uint16_t count = Be16(page + 3);
  if (8 + 2 * size_t(count) > usable) {
    _Lost(number, kBadPage);
    return true;
  }
  for (uint16_t i = 0; i < count; ++i) {
    int64_t rowid;
    uint64_t size, present;
    if (!_Payload(page, 8 + 2 * size_t(count), Be16(page + 8 + 2 * i), number, &rowid, &size, &present)) {
      if (fromTree) _Lost(number, kBadPage);
      continue;
    }
    if (rowid <= lo || rowid > hi || rowid <= _lastId) continue;
    if (!_ElementRow(rowid, size, present, fromTree)) return false;
  }
  return true;
}

bool ElementScan::_Payload(const unsigned char* page, size_t firstCell, size_t cell, uint32_t number,
                           int64_t* rowid, uint64_t* size, uint64_t* present) {
  const uint32_t usable = _pages.UsableSize();
  const unsigned char* end = page + usable;
  if (cell < firstCell || cell >= usable) return false;
  uint64_t payload, id;
  const int n = ReadVarint(page + cell, end, &payload);
  const int m = n ? ReadVarint(page + cell + n, end, &id) : 0;
  if (!m || payload > kMaxPayload) return false;
  const uint64_t local = LocalPayload(payload, usable);
  const size_t start = cell + size_t(n) + size_t(m);
  if (start + local + (local < payload ? 4 : 0) > usable) return false;
  *rowid = int64_t(id);
  *size = payload;
  // The buffer grows with the pages read, never to a size the row only claims.
  _Grow(std::max<uint64_t>(local, 1), 0);
  std::memcpy(_payload.get(), page + start, local);
  uint64_t have = local;
  _payloadLastPage = number;
  uint32_t next = local < payload ? Be32(page + start + local) : 0;
  while (have < payload) {
    const unsigned char* over = next > 1 ? _pages.Page(next) : nullptr;
    if (!over || !_Take(next, kOverflow)) {
      // A cut file loses the pages past its end; other losses are named.
      if (next <= _pages.LastPresent()) _Lost(next ? next : number, over ? kLoop : kBadOverflow);
      break;
    }
    const uint64_t piece = std::min<uint64_t>(usable - 4, payload - have);
    _Grow(have + piece, have);
    std::memcpy(_payload.get() + have, over + 4, piece);
    have += piece;
    _payloadLastPage = std::max(_payloadLastPage, next);
    next = Be32(over);
  }
  *present = have;
  return true;
}

bool ElementScan::_ElementRow(int64_t rowid, uint64_t size, uint64_t present, bool fromTree) {
  const unsigned char* p = _payload.get();
  Field fields[kColumns];
  // A cut payload still gives the columns before the bytes: the header and
  // the small values come first.
  const int count = ParseRecord(p, present, size, fields, kColumns);
  const bool shaped = count == kColumns && fields[0].type == 0 && SerialIsInteger(fields[1].type) &&
                      SerialIsText(fields[2].type) && SerialIsInteger(fields[3].type) &&
                      SerialIsInteger(fields[4].type) && SerialIsBlob(fields[5].type);
  if (!shaped) {
    if (fromTree) ++_strange;
    return true;
  }
  auto has = [&](int f) { return fields[f].at + uint64_t(SerialSize(fields[f].type)) <= present; };
  if (!has(1) || !has(2) || !has(3) || !has(4)) {
    if (fromTree) ++_strange;
    return true;
  }
  _lastId = rowid;
  // Row 0 is the file's state row (the storage's own, not an element).
  if (rowid == 0) return true;
  ElementRow row;
  row.id = rowid;
  row.parent = SerialInteger(fields[1].type, p + fields[1].at);
  row.name = reinterpret_cast<const char*>(p + fields[2].at);
  row.nameSize = size_t(SerialSize(fields[2].type));
  row.type = SerialInteger(fields[3].type, p + fields[3].at);
  const int64_t crc = SerialInteger(fields[4].type, p + fields[4].at);
  row.data = reinterpret_cast<const char*>(p + fields[5].at);
  row.size = size_t(SerialSize(fields[5].type));
  row.lastPage = _payloadLastPage;
  if (present < size) {
    row.state = ElementRow::State::Cut;
    row.data = nullptr;
  } else {
    const bool holds = crc >= 0 && crc <= int64_t(UINT32_MAX) &&
                       VelStorageRowCheck(row.parent, row.name, row.nameSize, row.data, row.size) == uint32_t(crc);
    row.state = holds ? ElementRow::State::Sound : ElementRow::State::BadCheck;
  }
  ++_rows;
  // The file's state row (id 0, type 0, parent 0, no name) is not an
  // element: the storage runtime keeps how its last writer left the file there.
  if (row.id == 0 && row.type == 0 && row.parent == 0 && row.nameSize == 0) return true;
  return _sink->Row(row);
}

std::vector<UnreadPages> ElementScan::Unread() const {
  std::vector<std::pair<uint32_t, const char*>> lost = _lost;
  std::sort(lost.begin(), lost.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : std::strcmp(a.second, b.second) < 0;
  });
  std::vector<UnreadPages> ranges;
  for (const auto& [page, reason] : lost) {
    if (!ranges.empty() && ranges.back().last == page) continue;  // one reason a page
    if (!ranges.empty() && ranges.back().last + 1 == page && std::strcmp(ranges.back().reason, reason) == 0) {
      ranges.back().last = page;
      continue;
    }
    ranges.push_back({page, page, reason});
  }
  for (const auto& [first, last] : _pages.MissingRanges()) ranges.push_back({first, last, kMissing});
  std::stable_sort(ranges.begin(), ranges.end(), [](const UnreadPages& a, const UnreadPages& b) { return a.first < b.first; });
  return ranges;
}
