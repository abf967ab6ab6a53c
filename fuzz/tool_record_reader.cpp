// Fuzzes the tool's checking record reader: any bytes read to an end or a
// damage without harm, never more items than bytes, and a record that
// reads as sound is written back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RecordReader.h"
#include "RecordWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  VelOmyStreamHandler* stream = new VelOmyStreamHandler(bytes);
  VelOmyStreamHandler* copy = new VelOmyStreamHandler();
  {
    RecordReader reader(stream);
    bool began = false;
    RecordItem item;
    while (reader.Next(item) == RecordReader::Step::Item) {
      if (!began) {
        RecordWriter(copy, reader.Mark()).Begin();
        began = true;
      }
      if (size_t(reader.Items()) > size) std::abort();
      RecordWriter(copy, reader.Mark()).Write(item);
    }
    if (reader.Ending() == RecordEnding::Open) std::abort();
    if (reader.Ending() == RecordEnding::Sound) {
      if (!began) RecordWriter(copy, reader.Mark()).Begin();
      RecordWriter(copy, reader.Mark()).End();
      const std::vector<char>& out = copy->GetStream()->Bytes();
      if (std::string(out.begin(), out.end()) != bytes) std::abort();
    }
  }
  copy->Release();
  stream->Release();
  return 0;
}
