// The checking reader of typed records.
#include "RecordReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ResultName.h"
#include "VelOmyTypedRecordFormat.h"

namespace {

// The most that one _Fill can provide. Fixed fields ask for 8 bytes at most, and longer payloads
// are taken in pieces.
constexpr size_t kBufferBytes = 64 * 1024;

std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

// A null stream is accepted here and becomes damage at the first Next. The size is measured once,
// and all counts are later checked against it.
RecordReader::RecordReader(VelOmyStreamHandler* stream) : _stream(stream) {
  if (_stream) {
    _stream->AddRef();
    _size = _stream->GetStream()->Size();
  }
}

// The caller's bytes count as already filled, so _end is the whole size and no buffer is made.
// Null data becomes an empty text, which keeps _memory set and reads as an empty record.
RecordReader::RecordReader(const void* data, size_t size)
    : _stream(nullptr), _memory(data ? static_cast<const char*>(data) : ""), _size(data ? size : 0), _end(data ? size : 0) {}

RecordReader::~RecordReader() {
  if (_stream) _stream->Release();
}

template <class T>
T RecordReader::_Swap(T value) const {
  return _swap ? VelOmyTypedRecord::Swapped(value) : value;
}

// Makes at least `wanted` bytes (at most the buffer's size) available,
// fewer when the stream ends first or a read fails.
bool RecordReader::_Fill(size_t wanted) {
  if (_end - _begin >= wanted) return true;
  // Memory has no source to refill from: what is there is all there is.
  if (_memory) return false;
  if (_buffer.empty()) _buffer.resize(kBufferBytes);
  // The untaken bytes slide to the front to make room, and the ranges may overlap. With _begin
  // 65533, _end 65536 and 8 wanted, 3 bytes move and up to 65533 more can be read after them.
  std::memmove(_buffer.data(), _buffer.data() + _begin, _end - _begin);
  _end -= _begin;
  _begin = 0;
  while (_end < wanted && _readFailure == S_OK) {
    uint32_t read = 0;
    HRESULT hr = _stream->Read(_buffer.data() + _end, uint32_t(_buffer.size() - _end), &read);
    // Bytes delivered are counted before the result is examined, so data that comes with a failure
    // or an end-of-stream code is still used.
    _end += read;
    // The failure is remembered for good: no later call reads again, and _Finish uses it to
    // explain the damage.
    if (FAILED(hr)) _readFailure = hr;
    if (hr != S_OK || read == 0) break;
  }
  return _end - _begin >= wanted;
}

// All or nothing: when fewer than `n` bytes can be had, neither the position nor `out` changes.
bool RecordReader::_Take(void* out, size_t n) {
  if (!_Fill(n)) return false;
  std::memcpy(out, _Bytes() + _begin, n);
  _begin += n;
  _offset += n;
  return true;
}

// A payload of `n` bytes, a count already checked against the stream's
// size, of which the first `keep` go into `out` and the rest is passed over.
bool RecordReader::_TakeInto(std::string& out, size_t n, size_t keep) {
  const size_t kept = std::min(n, keep);
  // The string grows to the kept length in one step, which is why callers must check the count
  // first.
  out.resize(kept);
  size_t done = 0;
  while (done < n) {
    // Asking for one byte accepts whatever is buffered, so a payload may be larger than the
    // buffer.
    if (!_Fill(1)) {
      out.resize(std::min(done, kept));
      return false;
    }
    const size_t piece = std::min(n - done, _end - _begin);
    // Copying stops at the kept length while the position goes on. With 100000 bytes and a keep of
    // 10, the first piece gives up to 10 bytes and later pieces only what is still lacking.
    if (done < kept) std::memcpy(out.data() + done, _Bytes() + _begin, std::min(piece, kept - done));
    _begin += piece;
    _offset += piece;
    done += piece;
  }
  return true;
}

RecordReader::Step RecordReader::_Finish(RecordEnding ending, uint64_t offset, const std::string& reason) {
  _ending = ending;
  _problemOffset = offset;
  _reason = reason;
  // A cut item may be the mere effect of a failed read, so the read failure replaces the reason
  // the caller gave.
  if (ending == RecordEnding::Damaged && _readFailure != S_OK)
    _reason = "the stream cannot be read (" + ResultName(_readFailure) + ")" + At(offset);
  return ending == RecordEnding::Damaged ? Step::Damaged : Step::End;
}

RecordReader::Step RecordReader::Next(RecordItem& item) {
  // The stored ending answers repeated calls, so nothing is read after the end or after damage.
  if (_ending == RecordEnding::Damaged) return Step::Damaged;
  if (_ending != RecordEnding::Open) return Step::End;
  if (!_stream && !_memory) return _Finish(RecordEnding::Damaged, 0, "no stream");
  if (!_started) {
    _started = true;
    // Rewinding waits for the first Next, so the stream's position between construction and that
    // call does not matter.
    if (_stream) _stream->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
    unsigned char mark = 0;
    if (!_Take(&mark, 1)) return _Finish(RecordEnding::Damaged, 0, "empty: no record in the stream");
    if (!VelOmyTypedRecord::IsMark(mark)) {
      char text[80];
      std::snprintf(text, sizeof text, "byte-order mark 0x%02x is neither 'L' nor 'B'", mark);
      return _Finish(RecordEnding::Damaged, 0, text);
    }
    _mark = char(mark);
    _swap = VelOmyTypedRecord::Swapping(mark);
  }
  const uint64_t start = _offset;
  unsigned char tag = 0;
  if (!_Take(&tag, 1)) {
    // No tag byte can mean a failed read or the true end of the data; only the second is reported
    // as a missing end tag.
    if (_readFailure != S_OK) return _Finish(RecordEnding::Damaged, start, "");
    return _Finish(RecordEnding::NoEndTag, start,
                   "no end tag: the record stops after " + std::to_string(_items) + " items" + At(start));
  }
  item.offset = start;
  switch (tag) {
    case VelOmyEndianSafeStreamEnd: {
      // The guard keeps the unsigned subtraction from wrapping if more bytes were taken than the
      // size first measured.
      const uint64_t after = _size > _offset ? _size - _offset : 0;
      if (after == 0) return _Finish(RecordEnding::Sound, _offset, "");
      return _Finish(RecordEnding::BytesAfterEnd, _offset,
                     std::to_string(after) + " bytes after the end tag" + At(_offset));
    }
    case VelOmyEndianSafeStreamDouble: {
      uint64_t bits;
      if (!_Take(&bits, 8)) return _Finish(RecordEnding::Damaged, start, "a double cut short" + At(start));
      // Swapping is done on the integer bits, so a byte-reversed pattern is never handled as a
      // double.
      bits = _Swap(bits);
      item.kind = ItemKind::Double;
      std::memcpy(&item.doubleValue, &bits, 8);
      // Callers reuse one item across calls, so the payload of an earlier string or binary must
      // not linger.
      item.bytes.clear();
      item.size = 0;
      break;
    }
    case VelOmyEndianSafeStreamInt: {
      uint32_t bits;
      if (!_Take(&bits, 4)) return _Finish(RecordEnding::Damaged, start, "an int cut short" + At(start));
      bits = _Swap(bits);
      item.kind = ItemKind::Int;
      std::memcpy(&item.intValue, &bits, 4);
      item.bytes.clear();
      item.size = 0;
      break;
    }
    case VelOmyEndianSafeStreamString: {
      uint16_t count;
      if (!_Take(&count, 2)) return _Finish(RecordEnding::Damaged, start, "a string count cut short" + At(start));
      count = _Swap(count);
      const uint64_t left = _size > _offset ? _size - _offset : 0;
      // This must come before _TakeInto, which allocates: a count of 500 with 20 bytes left is
      // refused without reserving anything.
      if (count > left)
        return _Finish(RecordEnding::Damaged, start,
                       "a string of " + std::to_string(count) + " bytes runs past the end (" +
                           std::to_string(left) + " left)" + At(start));
      item.kind = ItemKind::String;
      item.size = count;
      if (!_TakeInto(item.bytes, count, _keep))
        return _Finish(RecordEnding::Damaged, start, "a string cut short" + At(start));
      break;
    }
    case VelOmyEndianSafeStreamBinary: {
      uint32_t bits;
      if (!_Take(&bits, 4)) return _Finish(RecordEnding::Damaged, start, "a binary count cut short" + At(start));
      bits = _Swap(bits);
      int32_t count;
      std::memcpy(&count, &bits, 4);
      // The sign is tested before the widening below: stored bits 0xFFFFFFFF are -1, which as an
      // unsigned 64-bit number would be enormous.
      if (count < 0)
        return _Finish(RecordEnding::Damaged, start,
                       "a binary with the negative count " + std::to_string(count) + At(start));
      const uint64_t left = _size > _offset ? _size - _offset : 0;
      if (uint64_t(count) > left)
        return _Finish(RecordEnding::Damaged, start,
                       "a binary of " + std::to_string(count) + " bytes runs past the end (" +
                           std::to_string(left) + " left)" + At(start));
      item.kind = ItemKind::Binary;
      item.size = uint64_t(count);
      if (!_TakeInto(item.bytes, size_t(count), _keep))
        return _Finish(RecordEnding::Damaged, start, "a binary cut short" + At(start));
      break;
    }
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "unknown item tag 0x%02x", tag);
      return _Finish(RecordEnding::Damaged, start, text + At(start));
    }
  }
  // Only whole items get here, so the count in the missing end tag message leaves out a cut one.
  ++_items;
  return Step::Item;
}
