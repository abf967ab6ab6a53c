// The parts of SQLite's database file format that the page reader of
// recordings uses (salvage, verify), described once here. Every number is
// big-endian unless said otherwise; every length read from a file is
// untrusted and checked against the bytes there before it is used.
//
// Database header, the first 100 bytes of page 1:
//    0 16  "SQLite format 3\0"
//   16  2  page size (1 means 65536; a power of two from 512)
//   20  1  bytes reserved at the end of each page (the usable size U is the
//          page size less these)
//   24  4  change counter
//   28  4  pages in the database; valid when the field at 92 equals the one at 24
//   32  4  first freelist trunk page
//   68  4  application id
//   92  4  "version valid for"
//
// B-tree page (on page 1 it starts at offset 100, after the header):
//    0  1  type: 0x0D table leaf, 0x05 table interior, 0x0A index leaf,
//          0x02 index interior
//    3  2  number of cells
//    8  4  right-most child (interior pages only; their header is 12 bytes,
//          a leaf's 8)
//   then one 2-byte offset (from the page's start) per cell, in key order.
// Table leaf cell: varint payload size P, varint row id, the local part of
//   the payload, then (when P does not fit) the 4-byte first overflow page.
// Table interior cell: 4-byte left child page, varint key (the largest row id
//   under that child; the right-most child holds the larger ones).
// Local part of a payload of P bytes: all of it when P <= U-35; else with
//   M = (U-12)*32/255-23 and K = M+(P-M)%(U-4), K bytes when K <= U-35, else M.
// Overflow page: 4-byte next page (0 on the last), then U-4 payload bytes.
// Freelist trunk page: 4-byte next trunk, 4-byte count, that many 4-byte
//   free (leaf) page numbers. Free pages hold nothing current.
//
// Record (a table row's payload): varint header size (itself included), one
// varint serial type per column, then the values in column order:
//   0 NULL, 1-6 signed integers of 1, 2, 3, 4, 6, 8 bytes, 7 a double,
//   8 the integer 0, 9 the integer 1, N >= 12 even a blob of (N-12)/2 bytes,
//   N >= 13 odd a text of (N-13)/2 bytes. A column declared INTEGER PRIMARY
//   KEY is stored as NULL: its value is the row id.
// Varint: 1 to 9 bytes, 7 bits each, high bit set on all but the last; a
//   ninth byte gives all its 8 bits.
//
// Schema table (sqlite_schema), rooted at page 1: rows of (type, name,
//   tbl_name, rootpage, sql).
//
// WAL journal (the file's name with "-wal"): a 32-byte header (magic
//   0x377f0682 or 0x377f0683, version 3007000, page size, checkpoint
//   sequence, salt-1, salt-2, checksum-1, checksum-2), then frames of a
//   24-byte header (page number, the database's size in pages for the last
//   frame of a commit or 0, salt-1, salt-2, checksum-1, checksum-2) and one
//   page. A frame counts when its salts are the header's and its checksum
//   holds; the checksum runs over 32-bit words (little-endian for magic
//   0x377f0682, big-endian for 0x377f0683) of the header's first 24 bytes,
//   then of each frame's first 8 header bytes and its page, carried from one
//   to the next: s0 += x[i] + s1; s1 += x[i+1] + s0. Only frames up to the
//   last commit that counts are part of the database; the latest frame of a
//   page is its content.
#ifndef SqliteFormat_h
#define SqliteFormat_h

#include <cstddef>
#include <cstdint>

namespace sqlite_format {

constexpr size_t kHeaderSize = 100;
constexpr unsigned char kTableLeaf = 0x0D;
constexpr unsigned char kTableInterior = 0x05;
constexpr uint32_t kWalMagic = 0x377f0682;
constexpr size_t kWalHeaderSize = 32;
constexpr size_t kWalFrameHeaderSize = 24;

inline uint16_t Be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Reads the varint at `p`, no byte at or past `end`: its length (1-9), or 0
// when it is cut by `end`.
inline int ReadVarint(const unsigned char* p, const unsigned char* end, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p + i >= end) return 0;
    if (i == 8) {
      *value = v << 8 | p[i];
      return 9;
    }
    v = v << 7 | (p[i] & 0x7F);
    if (!(p[i] & 0x80)) {
      *value = v;
      return i + 1;
    }
  }
  return 0;
}

// The bytes a value of serial type `type` takes; -1 for the reserved types 10 and 11.
inline int64_t SerialSize(uint64_t type) {
  static const int kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
  if (type < 12) return kFixed[type];
  return int64_t((type - 12) / 2);
}
inline bool SerialIsInteger(uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }
inline bool SerialIsText(uint64_t type) { return type >= 13 && type % 2 == 1; }
inline bool SerialIsBlob(uint64_t type) { return type >= 12 && type % 2 == 0; }

// The integer of serial type `type` (SerialIsInteger) at `p`.
inline int64_t SerialInteger(uint64_t type, const unsigned char* p) {
  if (type == 8) return 0;
  if (type == 9) return 1;
  const int64_t size = SerialSize(type);
  uint64_t v = (p[0] & 0x80) ? ~uint64_t(0) : 0;  // sign extension
  for (int64_t i = 0; i < size; ++i) v = v << 8 | p[i];
  return int64_t(v);
}

// The bytes of a table leaf payload of `payload` bytes kept on the page
// itself, for usable page size `usable`.
inline uint64_t LocalPayload(uint64_t payload, uint32_t usable) {
  const uint64_t most = usable - 35;
  if (payload <= most) return payload;
  const uint64_t least = (uint64_t(usable - 12) * 32 / 255) - 23;
  const uint64_t k = least + (payload - least) % (usable - 4);
  return k <= most ? k : least;
}

}  // namespace sqlite_format

#endif
