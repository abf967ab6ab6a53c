// Fuzzes the parsing of audit log lines: any text must split into name and
// value pairs without harm, the pairs must come back from their own text,
// and the line written for any record must be exactly one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VelOmyAuditLogMgt.h"
#include "VelOmyLogInfos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VelOmyLogInfos record{VelUnicodeString(text)};
  const VelListValVelUnicodeString items = record.ExtractInfos();
  if (items.Size() % 2 != 0) std::abort();
  bool breaks = false;
  for (int i = 1; i <= items.Size(); ++i) {
    const std::string& item = items[i].GetUTF8();
    if (i % 2 == 1 && item.find('=') != std::string::npos) std::abort();
    if (i % 2 == 0 && item.find(';') != std::string::npos) std::abort();
    breaks = breaks || item.find_first_of("\r\n") != std::string::npos;
  }
  if (record.ConvertToString() != VelUnicodeString(text)) std::abort();

  if (items.Size() > 0 && !breaks) {
    VelListValVelUnicodeString copy = items;
    VelOmyLogInfos written(copy);
    VelOmyLogInfos reread(written.ConvertToString());
    const VelListValVelUnicodeString back = reread.ExtractInfos();
    if (back.Size() != items.Size()) std::abort();
    for (int i = 1; i <= items.Size(); ++i)
      if (back[i] != items[i]) std::abort();
  }

  const std::string line = VelOmyAuditLogMgt::ComposeLine(record, 1710421509, 4200).GetUTF8();
  if (!line.empty()) {
    if (line.back() != '\n' || line.find_first_of("\r\n") != line.size() - 1) std::abort();
    if (line.find("DUMMY=") != std::string::npos) std::abort();
  }
  return 0;
}
