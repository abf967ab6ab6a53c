// Fuzzes the stream line reader over a storage stream of random bytes. The
// lines read must put the stream back together, each ending at its first
// line feed. The first byte says after which line a copy of the reader takes
// over, which must go on where the first one stood.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VelOmyStreamHandler.h"
#include "VelOmyStreamLineReader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t handOver = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  VelOmyStreamHandler* handler = new VelOmyStreamHandler(bytes);
  VelOmyStreamLineReader* reader = new VelOmyStreamLineReader(handler);
  handler->Release();

  std::string joined;
  size_t lines = 0;
  for (;;) {
    if (lines == handOver) {  // a copy takes over, the first reader goes away
      VelOmyStreamLineReader* copy = new VelOmyStreamLineReader(handler);  // alive: the reader holds it
      *copy = *reader;
      delete reader;
      reader = copy;
    }
    VelUnicodeString line;
    HRESULT hr = reader->ReadLine(line);
    if (hr == S_FALSE) {
      Require(line.IsEmpty(), "nothing appended at the end");
      break;
    }
    Require(hr == S_OK, "read result");
    const std::string& text = line.GetUTF8();
    Require(!text.empty(), "a line holds a byte");
    size_t feed = text.find('\n');
    Require(feed == std::string::npos || feed == text.size() - 1, "a line ends at its line feed");
    joined += text;
    ++lines;
    Require(joined.size() <= bytes.size(), "no more than the stream");
  }
  Require(joined == bytes, "the lines are the stream");
  delete reader;
  return 0;
}
