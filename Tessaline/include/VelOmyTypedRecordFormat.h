// The typed record format of recorded queries and answers, as one storage
// stream holds it. Every reader and writer of records (the library's typed
// streams and copy, the tools' reading layer) takes its tags and sizes from
// here.
//
//   record := mark item* end
//   mark   := 'L' (0x4C, little-endian) | 'B' (0x42, big-endian): the byte
//             order of every number after it
//   item   := 1 double   8 bytes (IEEE 754 bits)
//           | 2 int      4 bytes (two's complement)
//           | 3 string   16-bit byte count, then that many bytes of UTF-8
//           | 4 binary   32-bit signed byte count, then that many raw bytes
//   end    := 5          nothing after it is read
//
// A record is written over the old one from offset 0 and the stream is never
// truncated: bytes after the end tag are left from an older, longer record.
// Every count is untrusted: one that runs past the data, or a negative one,
// makes the record damaged; a record without its end tag was cut.
#ifndef VelOmyTypedRecordFormat_h
#define VelOmyTypedRecordFormat_h

#include <cstddef>
#include <cstdint>
#include <cstring>

// The tag of one item.
enum VelOmyEndianSafeStreamDataType {
  VelOmyEndianSafeStreamDouble = 1,
  VelOmyEndianSafeStreamInt = 2,
  VelOmyEndianSafeStreamString = 3,
  VelOmyEndianSafeStreamBinary = 4,
  VelOmyEndianSafeStreamEnd = 5
};

// The marks, sizes and byte order of the format.
namespace VelOmyTypedRecord {

// The mark of a record whose numbers are little-endian.
constexpr unsigned char kLittleEndianMark = 'L';
// The mark of a record whose numbers are big-endian.
constexpr unsigned char kBigEndianMark = 'B';
// The size of the byte-order mark.
constexpr size_t kMarkBytes = 1;
// The size of an item's tag.
constexpr size_t kTagBytes = 1;
// The size of a double's payload.
constexpr size_t kDoubleBytes = 8;
// The size of an int's payload.
constexpr size_t kIntBytes = 4;
// The size of a string's byte count.
constexpr size_t kStringCountBytes = 2;
// The size of a binary's byte count.
constexpr size_t kBinaryCountBytes = 4;
// The longest string a record holds.
constexpr size_t kMaxStringBytes = 0xFFFF;

// Whether `tag` is the tag of an item (a double, an int, a string or a binary).
inline bool IsItemTag(int tag) {
  return tag >= VelOmyEndianSafeStreamDouble && tag <= VelOmyEndianSafeStreamBinary;
}

// Whether `mark` is one of the two byte-order marks.
inline bool IsMark(unsigned char mark) { return mark == kLittleEndianMark || mark == kBigEndianMark; }

// Whether this machine stores numbers little-endian.
inline bool LittleEndianMachine() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Whether numbers of a record with `mark` are turned around on this machine.
inline bool Swapping(unsigned char mark) { return (mark == kLittleEndianMark) != LittleEndianMachine(); }

// `value` with its bytes in the other order (2, 4 or 8 bytes).
template <class T>
inline T Swapped(T value) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(value)));
  else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(value)));
  else return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(value)));
}

}  // namespace VelOmyTypedRecord

#endif
