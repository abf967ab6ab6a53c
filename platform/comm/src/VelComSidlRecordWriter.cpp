// Encodes record frames item by item, little-endian.
#include "VelComSidlRecordWriter.h"

#include <cstring>

namespace {

// Appends one frame to a string owned by the caller. The constructor remembers where the frame
// starts and leaves room for its length, the Add methods append items, and Finish, called once
// after the last item, adds the end tag and fills in the length. Until then the length bytes are
// zero.
void PutU32(std::string& out, uint32_t v) {
  const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                     char((v >> 24) & 0xff)};
  out.append(b, 4);
}

}  // namespace

VelComSidlRecordWriter::VelComSidlRecordWriter(uint8_t kind, std::string* out)
    : _out(out), _start(out->size()) {
  _out->append(4, '\0');  // the length, written by Finish
  _out->push_back(char(kind));
}

void VelComSidlRecordWriter::AddDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  _out->push_back(char(VelComSidlDoubleItem));
  PutU32(*_out, uint32_t(bits));
  PutU32(*_out, uint32_t(bits >> 32));
}

void VelComSidlRecordWriter::AddInt(int32_t value) {
  _out->push_back(char(VelComSidlIntItem));
  PutU32(*_out, uint32_t(value));
}

void VelComSidlRecordWriter::AddBytes(VelComSidlItemKind kind, const char* data, size_t size) {
  _out->push_back(char(kind));
  PutU32(*_out, uint32_t(size));
  if (size) _out->append(data, size);
}

void VelComSidlRecordWriter::Finish() {
  _out->push_back(char(kVelComSidlEndTag));
  // The length leaves out its own four bytes and anything before _start: a frame with one int
  // stores 7.
  const uint32_t body = uint32_t(_out->size() - _start - 4);
  for (int i = 0; i < 4; ++i) (*_out)[_start + size_t(i)] = char((body >> (8 * i)) & 0xff);
}
