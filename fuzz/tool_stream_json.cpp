// Fuzzes the reading of JSON Lines of streams (brannock import): any line
// is read or refused without harm, and what is read writes a record that
// reads back as the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RecordReader.h"
#include "RecordWriter.h"
#include "StreamJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  ImportedStream stream;
  std::string reason;
  if (!StreamJson::Parse(line, stream, &reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  if (stream.raw) return 0;
  VelOmyStreamHandler* target = new VelOmyStreamHandler();
  {
    RecordWriter writer(target, stream.mark);
    if (FAILED(writer.Begin())) std::abort();
    for (const RecordItem& item : stream.items)
      if (FAILED(writer.Write(item))) std::abort();
    writer.End();
    RecordReader reader(target);
    RecordItem item;
    size_t n = 0;
    while (reader.Next(item) == RecordReader::Step::Item) {
      if (n >= stream.items.size() || !(item == stream.items[n])) std::abort();
      ++n;
    }
    if (n != stream.items.size() || reader.Ending() != RecordEnding::Sound) std::abort();
  }
  target->Release();
  return 0;
}
