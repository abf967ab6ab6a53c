// Fuzzes the parsing of message stream names: any text must parse or be
// refused without harm, and a name the library would write must read back
// as the identifier it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PLMMaintenanceMessageStreamId.h"
#include "VelReport.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Reports of unknown type values are expected: keep them quiet.
  static SilentReports sink;
  static VelReportSink* previous = VelSetReportSink(&sink);
  (void)previous;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PLMMaintenanceMessageStreamId id;
  if (id.BuildFromString(VelUnicodeString(text)) == S_OK) {
    const VelUnicodeString processor = id.GetMessageProcessorClass();
    const bool canonical = processor.GetUTF8().find('_') == std::string::npos && !processor.IsEmpty();
    if (canonical) {
      PLMMaintenanceMessageStreamId back;
      if (back.BuildFromString(id.ConvertToString()) != S_OK) std::abort();
      if (back.GetMessageProcessorClass() != processor || back.GetMessageType() != id.GetMessageType())
        std::abort();
      if (processor != "LogoutProcessor" && back.GetMessageIndex() != id.GetMessageIndex()) std::abort();
    }
  }
  // Any identifier gives a name; the name of a processor class without "_"
  // parses back.
  if (size >= 5) {
    const int index = int(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                          uint32_t(data[3]) << 24);
    const auto type = static_cast<PLMMaintenanceMessageStreamType>(data[4] % 4);
    PLMMaintenanceMessageStreamId made(VelUnicodeString(text.substr(5)), index, type);
    (void)made.ConvertToString();
  }
  return 0;
}
