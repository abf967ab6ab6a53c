// Writes a typed record into a stream in a given byte order, so that a
// record read with RecordReader comes back byte for byte (import, salvage).
// The stream is written from its start and cut to what was written.
#ifndef RecordWriter_h
#define RecordWriter_h

#include <string>

#include "RecordItem.h"
#include "VelOmyStreamHandler.h"

class RecordWriter {
 public:
  // `mark` 'L' or 'B'; holds a reference on `stream`.
  RecordWriter(VelOmyStreamHandler* stream, char mark);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  HRESULT Begin();
  // E_INVALIDARG for a string of more than 65535 bytes or a binary of 2 GiB or more.
  HRESULT Write(const RecordItem& item);
  // Writes the end tag (unless `withEndTag` is false: a record kept cut).
  HRESULT End(bool withEndTag = true);

 private:
  HRESULT _Put(const void* data, size_t n);
  template <class T>
  T _Order(T value) const;

  VelOmyStreamHandler* _stream;
  bool _swap;
  char _mark;
};

// Writes `bytes` as the whole content of `stream`.
HRESULT WriteWholeStream(VelOmyStreamHandler* stream, const std::string& bytes);
// Makes `target` hold what `source` holds, copied a piece at a time.
HRESULT CopyWholeStream(VelOmyStreamHandler* source, VelOmyStreamHandler* target);

#endif
