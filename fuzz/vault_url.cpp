// Fuzzes vault URL texts: any text must parse or be refused without harm; a
// parsed URL's text form reads back as the same URL; placing it under a
// root keeps the root's protocol; and an identifier the vault accepts as a
// stream name never holds a separator, "..", or a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VelMaintenanceVault.h"
#include "VelReport.h"
#include "VelVVSUrl.h"
#include "VelVVSUrlUtils.h"
#include "fuzz_support.h"

namespace {
void CheckStreamName(const VelUnicodeString& identifier) {
  if (!VelMaintenanceVault::IsStreamName(identifier)) return;
  const std::string_view name(identifier.GetUTF8());
  if (name.empty() || name.size() > 4096) std::abort();
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) std::abort();
  if (name.find("..") != std::string_view::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentReports sink;
  static VelReportSink* previous = VelSetReportSink(&sink);
  (void)previous;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckStreamName(VelUnicodeString(text));

  VelVVSUrl url;
  if (url.BuildFromText(VelUnicodeString(text)) != S_OK) {
    if (!url.IsEmpty()) std::abort();  // a refused text leaves the URL as it was
    return 0;
  }
  const std::string_view protocol(url.GetProtocol().GetUTF8());
  if (protocol.empty() || protocol.find_first_of(":/\\") != std::string_view::npos) std::abort();
  if (url.GetSite().GetUTF8().find_first_of("/\\") != std::string::npos) std::abort();
  VelVVSUrl back;
  if (back.BuildFromText(url.GetText()) != S_OK || back != url) std::abort();

  const VelVVSUrl root(VelUnicodeString("WyrLV:///"));
  VelVVSUrl merged;
  if (VelVVSUrlUtils::MergeUrlFromReference(url, root, merged) != S_OK) std::abort();
  if (merged.GetProtocol() != root.GetProtocol() || merged.GetIdentifier() != url.GetIdentifier())
    std::abort();
  CheckStreamName(url.GetIdentifier());
  return 0;
}
