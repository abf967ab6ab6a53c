// Writes one record frame item by item straight into its final bytes: the
// 4-byte length, the kind, the items, the end tag. The query stream encodes
// as the client writes, so a query is held once, in the form it is sent in.
#ifndef VelComSidlRecordWriter_h
#define VelComSidlRecordWriter_h

#include <cstddef>
#include <cstdint>
#include <string>

#include "VelComSidlRecord.h"

class VEL_COMM_API VelComSidlRecordWriter {
 public:
  // Starts a frame of `kind` at the end of `out`.
  VelComSidlRecordWriter(uint8_t kind, std::string* out);

  // Appends a double item.
  void AddDouble(double value);
  // Appends an int item.
  void AddInt(int32_t value);
  // A string (VelComSidlStringItem) or binary (VelComSidlBinaryItem) item;
  // `size` must fit a 32-bit count (callers bound the record first).
  void AddBytes(VelComSidlItemKind kind, const char* data, size_t size);
  // Ends the body and writes its length in front. The frame is then done.
  void Finish();

  // The size of the body so far, with the end tag still to come.
  size_t BodySize() const { return _out->size() - _start - 4 + 1; }

 private:
  std::string* _out;
  size_t _start;  // where the frame's length goes
};

#endif
