// Fuzzes the reading of a recorded exchange's timing: the bytes of a
// stream of the "Timing" storage come from a file made by others. Any
// bytes are taken or refused without harm; what is taken is exactly the
// 17 bytes of its format and writes back to them, and its times show as one
// line of text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ExchangeTiming.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  VelOmyExchangeTiming timing;
  if (VelOmyExchangeTiming::Decode(bytes, size, &timing)) {
    Require(size == VelOmyExchangeTiming::kSize, "a timing of another size was taken");
    Require(timing.durationMicroseconds >= 0, "a negative duration was taken");
    Require(timing.Encode() == std::string(bytes, size), "a timing does not write back to its bytes");
    for (const std::string& text : {StartText(timing.startMicroseconds), DurationText(timing.durationMicroseconds)}) {
      Require(!text.empty(), "a time without text");
      for (char c : text) Require(static_cast<unsigned char>(c) >= 0x20, "a control in a time's text");
    }
  }
  // The stream name of a message stream name.
  const std::string name(bytes, size);
  const std::string stem = VelOmyExchangeTiming::StreamNameOf(name);
  Require(stem.size() < name.size() || stem.empty(), "a timing stream name as long as its message stream's");
  Require(name.compare(0, stem.size(), stem) == 0, "a timing stream name that is not the start of the name");
  return 0;
}
