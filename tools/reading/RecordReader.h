// Reads the typed record of one stream item by item, checking its
// structure as it goes: the byte-order mark ('L' little-endian, 'B'
// big-endian), every tag, every count against the bytes that are really
// there, and how the record ends (its end tag, bytes after it, or none).
// Every length in the stream is untrusted: nothing is allocated beyond the
// bytes present. The stream is read in pieces, so memory stays at one item
// and a small buffer beside the stream itself.
#ifndef RecordReader_h
#define RecordReader_h

#include <cstdint>
#include <string>
#include <vector>

#include "RecordItem.h"
#include "VelOmyStreamHandler.h"

// How a record ended, once Next answered End or Damaged.
enum class RecordEnding {
  Open,          // not read to its end yet
  Sound,         // the end tag, nothing after it
  BytesAfterEnd, // the end tag, then bytes that belong to no item
  NoEndTag,      // the data stops after a whole item without the end tag
  Damaged        // a cut item, an unknown tag, a bad mark, a failed read
};

class RecordReader {
 public:
  enum class Step { Item, End, Damaged };

  // Reads `stream` from its start; holds a reference on it.
  explicit RecordReader(VelOmyStreamHandler* stream);
  // Reads the `size` bytes at `data`, which the caller keeps while it reads.
  RecordReader(const void* data, size_t size);
  // Keeps at most `bytes` of each string and binary in the items given
  // (their size still tells the whole): for readers that show or count
  // items, so that a stream of one huge binary costs no second copy.
  void KeepAtMost(size_t bytes) { _keep = bytes; }
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next item; End at the end of the record (Ending() says how it
  // ended), Damaged at the first damage (Reason() says what). After End or
  // Damaged every call answers the same.
  Step Next(RecordItem& item);

  RecordEnding Ending() const { return _ending; }
  // What is wrong ("" for a sound record): the damage, the missing end
  // tag or the bytes after it, with the offset where it is.
  const std::string& Reason() const { return _reason; }
  // The offset at which the damage starts (or the first byte after the end tag).
  uint64_t ProblemOffset() const { return _problemOffset; }
  // 'L', 'B', or 0 before the mark is read or when it is not one of them.
  char Mark() const { return _mark; }
  uint64_t Size() const { return _size; }
  int Items() const { return _items; }

 private:
  bool _Fill(size_t wanted);
  bool _Take(void* out, size_t n);
  bool _TakeInto(std::string& out, size_t n, size_t keep);
  Step _Finish(RecordEnding ending, uint64_t offset, const std::string& reason);
  template <class T>
  T _Swap(T value) const;

  // The bytes not yet taken are _Bytes()[_begin, _end): the buffer, or the
  // caller's bytes.
  const char* _Bytes() const { return _memory ? _memory : _buffer.data(); }

  VelOmyStreamHandler* _stream;
  const char* _memory = nullptr;
  uint64_t _size = 0;
  uint64_t _offset = 0;  // of the next byte not yet taken
  std::vector<char> _buffer;
  size_t _begin = 0, _end = 0;  // the bytes of _buffer not yet taken
  HRESULT _readFailure = S_OK;
  RecordEnding _ending = RecordEnding::Open;
  std::string _reason;
  uint64_t _problemOffset = 0;
  char _mark = 0;
  bool _swap = false;
  bool _started = false;
  int _items = 0;
  size_t _keep = SIZE_MAX;
};

#endif
