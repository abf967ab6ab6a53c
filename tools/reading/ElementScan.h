// Reads the rows of a storage file's element table from its pages, without
// SQLite, for a file whose structure may be damaged or cut: the table is
// found by its schema entry and walked from its root in row-id order (the
// order the elements were made); where a part of the tree cannot be read,
// the table's leaf pages found anywhere else in the file (free pages left
// out) give the rows of the key range it held, so that every row whose pages
// are whole comes back, still in id order. Row 0, the file's state row that
// the storage keeps beside the elements, is not an element and is passed over. Each row is read once, into
// buffers kept for the whole walk; every length is checked against the bytes
// there. What cannot be read is kept as ranges of pages with the reason.
#ifndef ElementScan_h
#define ElementScan_h

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DatabasePages.h"

// The application id of a storage file ("BRNK").
constexpr uint32_t kStorageApplicationId = 0x42524E4B;

// One row of the element table: id, parent, name, type, and a stream's
// bytes. `name` and `data` point into the scan's buffers and hold until the
// next row.
struct ElementRow {
  enum class State {
    Sound,     // every byte read, the row's CRC holds
    BadCheck,  // every byte read, the CRC does not hold
    Cut,       // the bytes past the name are lost (a page of the row is missing or damaged)
  };
  State state = State::Sound;
  int64_t id = 0;
  int64_t parent = 0;
  int64_t type = 0;  // 1 storage, 2 stream (other values come only from damage)
  const char* name = nullptr;
  size_t nameSize = 0;
  const char* data = nullptr;
  size_t size = 0;  // of `data`; for a Cut row, the size the row says it has
  uint32_t lastPage = 0;  // the highest page the row was read from (its leaf or an overflow page)
};

// A range of pages that could not be read, and why.
struct UnreadPages {
  uint32_t first = 0, last = 0;
  const char* reason = "";
};

class ElementScan {
 public:
  // Takes each row, in id order.
  class Sink {
   public:
    virtual ~Sink() = default;
    // False stops the walk.
    virtual bool Row(const ElementRow& row) = 0;
  };

  explicit ElementScan(DatabasePages& pages);
  ~ElementScan();
  ElementScan(const ElementScan&) = delete;
  ElementScan& operator=(const ElementScan&) = delete;

  // Walks the table. False when the sink stopped it.
  bool Run(Sink& sink);

  // What could not be read, merged into ranges, first page to last.
  std::vector<UnreadPages> Unread() const;
  // Whether the table's schema entry was found, and its root page.
  bool FoundSchema() const { return _root != 0; }
  uint32_t Root() const { return _root; }
  // Rows given to the sink, rows found whose record is not an element row.
  uint64_t Rows() const { return _rows; }
  uint64_t StrangeRows() const { return _strange; }
  // Whether leaf pages outside the tree were looked for (a part of it was lost).
  bool SearchedLeaves() const { return _searched; }

 private:
  enum Mark : unsigned char { kUnseen = 0, kTree = 1, kFree = 2, kOverflow = 3 };
  struct Leaf {
    uint32_t page;
    int64_t first, last;  // row ids of its first and last cell
  };

  void _Lost(uint32_t page, const char* reason);
  bool _Seen(uint32_t page) const { return page < _marks.size() && _marks[page] != kUnseen; }
  // Marks `page` as `mark`; false when it was marked before (a loop).
  bool _Take(uint32_t page, Mark mark);
  void _MarkFreelist();
  void _ReadSchema();
  // Walks the subtree at `page` (named by page `from`) holding row ids in (lo, hi].
  bool _Walk(uint32_t page, uint32_t from, int64_t lo, int64_t hi, int depth);
  // The rows of (lo, hi] from leaves outside the tree.
  bool _FillGap(int64_t lo, int64_t hi);
  void _FindLeaves();
  // The rows of a leaf (copied into `_leaf`) in (lo, hi].
  bool _Leaf(const unsigned char* page, uint32_t number, int64_t lo, int64_t hi, bool fromTree);
  // Gathers the payload of the cell at `cell` (within `page`) into
  // `_payload`: its row id, its size and how many bytes were read.
  bool _Payload(const unsigned char* page, size_t firstCell, size_t cell, uint32_t number, int64_t* rowid,
                uint64_t* size, uint64_t* present);
  bool _ElementRow(int64_t rowid, uint64_t size, uint64_t present, bool fromTree);
  // Makes room for `size` payload bytes, keeping the first `keep`.
  void _Grow(uint64_t size, uint64_t keep);

  DatabasePages& _pages;
  Sink* _sink = nullptr;
  uint32_t _root = 0;
  std::vector<unsigned char> _marks;  // per page
  std::vector<std::pair<uint32_t, const char*>> _lost;
  std::vector<Leaf> _leaves;  // outside the tree, by first row id
  bool _searched = false;
  int64_t _lastId = INT64_MIN;  // of the last row given: ids only grow
  uint64_t _rows = 0, _strange = 0;

  // Buffers kept for the walk: one page per tree level, the leaf, the payload.
  std::vector<std::unique_ptr<unsigned char[]>> _levels;
  std::unique_ptr<unsigned char[]> _leaf;
  std::unique_ptr<unsigned char[]> _payload;
  uint64_t _payloadCapacity = 0;
  uint32_t _payloadLastPage = 0;
};

#endif
