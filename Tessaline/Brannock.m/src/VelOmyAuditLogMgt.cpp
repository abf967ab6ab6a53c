// The audit log of the process: its folder, its one file, and the lines of
// the performance records appended to it.
#include "VelOmyAuditLogMgt.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "VelFiles.h"
#include "VelOmsXmlTraces.h"
#include "VelSystem.h"
#include "VelTime.h"
#include "VelUuid.h"

// Read once, when the library is loaded: later changes to the environment
// do not turn the log on or off.
static const bool kLoggingActive = VelGetEnv("DEACTIVATE_PERFO_LOGS") == nullptr;

static const char kTempSetting[] = "VelTemp";
static const char kAuditFolder[] = "AuditOrb";
static const char kFileSuffix[] = "perfos.log";
static const char kStampFormat[] = "%Y-%m-%d_%Hh%Mm%Ss";
static const char kThemePair[] = "Them=Perfo";
static const VelUnicodeString kThemeName("Them");
static const VelUnicodeString kPerfoTheme("Perfo");
static const char kDummyName[] = "DUMMY=";
static const VelUnicodeString kCommandEnd("PLMCommandEnd");

VelOmyAuditLogMgt::VelOmyAuditLogMgt() : _file(nullptr) {
  if (!kLoggingActive) return;
  VelUnicodeString path;
  // Close-on-exec (a program the client starts must not hold the log open),
  // and never through a symbolic link put in the log's place.
  if (GetNewAuditFile(path) != 0) _file = VelOpenForAppending(path);
}

VelOmyAuditLogMgt::~VelOmyAuditLogMgt() {
  if (_file) {
    std::fflush(_file);
    std::fclose(_file);
    _file = nullptr;
  }
}

int VelOmyAuditLogMgt::GetAuditRootDirectory(VelUnicodeString& root) {
  const char* dir = VelGetEnv(kTempSetting);
  if (!dir) return 1;
  const VelUnicodeString temp(dir);
  if (FAILED(VelCreateDirectory(temp))) return 1;
  // The log's folder is this user's own: a link or another user's folder in
  // its place would send the log where that user chose.
  const VelUnicodeString audit = VelMakePath(temp, kAuditFolder);
  if (FAILED(VelCreatePrivateDirectory(audit))) return 1;
  root = audit;
  return 0;
}

void VelOmyAuditLogMgt::GetClientId(char*& id) {
  uint8_t bytes[16];
  VelUuid().get(bytes);
  char hex[4 * 8 + 1];
  size_t used = 0;
  for (int group = 0; group < 4; ++group) {
    const uint8_t* b = bytes + 4 * group;
    const uint32_t value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    used += size_t(std::snprintf(hex + used, sizeof hex - used, "%" PRIx32, value));
  }
  const size_t size = used + 80;
  id = new char[size]();
  std::snprintf(id, size, "%s-%i", hex, VelGetProcessId());
}

int VelOmyAuditLogMgt::GetNewAuditFile(VelUnicodeString& path) {
  struct AuditFile {
    int result = 0;
    VelUnicodeString path;
  };
  // Made once per process, also when the first managers are built on
  // several threads at once. Without a folder of its own the process has no
  // audit log, rather than one at the root of the file system.
  static const AuditFile file = [] {
    AuditFile made;
    VelUnicodeString root;
    if (GetAuditRootDirectory(root) != 0) return made;
    const VelUnicodeString stamp = VelTime().ConvertToString(kStampFormat, 0);
    char* id = nullptr;
    GetClientId(id);
    const VelUnicodeString name = stamp + "_" + id + "_" + kFileSuffix;
    delete[] id;
    const VelUnicodeString full = VelMakePath(root, name);
    // Owner-only: the log names the client's operations.
    if (FAILED(VelCreatePrivateFile(full))) return made;
    made.result = 1;
    made.path = full;
    return made;
  }();
  path = file.path;
  return file.result;
}

// Whether the text holds a CR or an LF (two memchr: find_first_of tests
// each character against the set one call at a time).
static bool HasLineBreak(const std::string& text) {
  return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}

// Removes every "DUMMY=", also those that the removal of another one
// brings together; the name has no overlap with itself, so one pass that
// drops it as soon as it completes gives the same text as removing it
// again and again.
static void RemoveDummyNames(std::string& text) {
  const size_t n = sizeof kDummyName - 1;
  if (text.find(kDummyName) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (out.size() >= n && out.compare(out.size() - n, n, kDummyName) == 0) out.resize(out.size() - n);
  }
  text.swap(out);
}

// Ends the line with exactly one line feed; a line break inside it (a
// record given as text may hold one) is written as "\r" or "\n" so that
// the record stays one line.
static void MakeOneLine(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!HasLineBreak(text)) {
    if (!text.empty()) text += '\n';
    return;
  }
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  if (!out.empty()) out += '\n';
  text.swap(out);
}

VelUnicodeString VelOmyAuditLogMgt::ComposeLine(const VelOmyLogInfos& infos, int64_t seconds,
                                                int32_t microseconds) {
  // Only a record whose first pair is exactly the theme Perfo is written; a
  // theme that merely starts with it, or the text found further on, is not.
  const VelListValVelUnicodeString items = infos.ExtractInfos();
  if (items.Size() < 2 || items[1] != kThemeName || items[2] != kPerfoTheme) return VelUnicodeString();
  std::string text = infos.ConvertToString().GetUTF8();
  const size_t themeLength = sizeof kThemePair - 1;
  if (text.compare(0, themeLength, kThemePair) != 0) return VelUnicodeString();
  // The theme pair and the separator after it; a record of the theme alone
  // leaves nothing to write.
  if (text.size() <= themeLength || text[themeLength] != ';') return VelUnicodeString();
  text.erase(0, themeLength + 1);

  const size_t pair = text.find(';');
  if (pair != std::string::npos) {
    char clock[64];
    std::snprintf(clock, sizeof clock, "Time_t=%" PRId64 ".%.6" PRId32 ";", seconds, microseconds);
    text.insert(pair + 1, clock);
  }
  RemoveDummyNames(text);
  MakeOneLine(text);
  return VelUnicodeString(std::move(text));
}

void VelOmyAuditLogMgt::AddLogInfo(VelOmyLogInfos& infos) {
  if (!_file) return;
  int64_t seconds = 0;
  int32_t microseconds = 0;
  VelGetCurrentTime(&seconds, &microseconds);
  const VelUnicodeString line = ComposeLine(infos, seconds, microseconds);
  if (line.IsEmpty()) return;
  // Write errors are not the caller's concern: the record is dropped.
  VelFAppend(_file, line.GetUTF8().data(), line.GetLengthInByte());

  if (!VelOmsXmlTraces::IsActive()) return;
  const int at = line.SearchSubString(kCommandEnd, 0, 1);
  if (at < 0) return;
  // What follows the word and its "=": the end time of the command.
  const VelUnicodeString value = line.SubString(at + 14);
  VelOmsXmlMessage* message = VelOmsXmlTraces::InfoMessage();
  VelOmsXmlElement* element = VelOmsXmlTraces::GetOmsXmlTracer("PLMQuery", "Info", message, 0, "ITG");
  *element << value;
  element->Release();
  message->Release();
}
