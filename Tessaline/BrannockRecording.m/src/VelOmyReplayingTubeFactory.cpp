// Replayed exchanges from the manager's recording.
#include "VelOmyReplayingTubeFactory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VelIOmySessionRecordManager.h"
#include "VelOmyReplayTube.h"
#include "VelOmySessionReplayingManager.h"
#include "VelSystem.h"

static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyReplayingTubeFactory);

VelImplementClass(VelOmyReplayingTubeFactory, 2, VelIOmyTubeFactory::MetaObject(),
                  "VelOmySessionReplayingManager", VEL_RECORDING_FRAMEWORK,
                  sizeof(VelOmyReplayingTubeFactory))
    VelAddBOAExtensionRow(VelIOmyTubeFactory, VelOmyReplayingTubeFactory);

namespace {

// The length of the UTF-8 sequence that starts `bytes` (at most `size`
// long), 0 when it is not a valid one (overlong forms and surrogates
// included).
size_t Utf8Length(const unsigned char* bytes, size_t size) {
  const unsigned char c = bytes[0];
  size_t n;
  uint32_t point;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2, point = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, point = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, point = c & 0x07;
  else return 0;
  if (n > size) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    point = (point << 6) | (bytes[i] & 0x3F);
  }
  if ((n == 3 && point < 0x800) || (n == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
      (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return n;
}

// A setting's value as the tools show text from outside: printable UTF-8
// as it is, "\\" and "\"" for a backslash and a quote, \n \r \t, \xNN for
// other control bytes and bytes that are not UTF-8, \uNNNN for C1
// controls and the line and paragraph separators.
std::string Escaped(const char* value) {
  const std::string text(value);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  char code[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    const size_t n = Utf8Length(bytes + i, text.size() - i);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
      i += 1;
      continue;
    } else if (n == 2 && c == 0xC2 && bytes[i + 1] < 0xA0) {
      std::snprintf(code, sizeof code, "\\u%04x", unsigned(bytes[i + 1]));
      out += code;
    } else if (n == 3 && c == 0xE2 && bytes[i + 1] == 0x80 &&
               (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
      std::snprintf(code, sizeof code, "\\u%04x", 0x2000u + (bytes[i + 2] & 0x3Fu));
      out += code;
    } else {
      out.append(text, i, n);
    }
    i += n ? n : 1;
  }
  return out;
}

// BRANNOCK_REPLAY_PACE: 0 for none, else the factor of the recorded
// durations; a value that is none of these is reported and taken as none.
double ReadPace() {
  const char* pace = VelGetEnv("BRANNOCK_REPLAY_PACE");
  if (!pace || !*pace || std::strcmp(pace, "none") == 0) return 0;
  if (std::strcmp(pace, "recorded") == 0) return 1;
  char* end = nullptr;
  const double factor = std::strtod(pace, &end);
  if (end != pace && *end == '\0' && std::isfinite(factor) && factor > 0 && factor <= 1000)
    return factor;
  const std::string message = "BRANNOCK_REPLAY_PACE \"" + Escaped(pace) +
                              "\" is not none, recorded or a factor above 0 (at most 1000): "
                              "the session replays at once";
  __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
  return 0;
}

}  // namespace

VelOmyReplayingTubeFactory::VelOmyReplayingTubeFactory()
    : _Mode(VelOmyRecordedSession::ReplayOnly), _Pace(ReadPace()) {
  const char* mode = VelGetEnv("BRANNOCK_REPLAY_MODE");
  if (!mode || !*mode || std::strcmp(mode, "replay") == 0) return;
  if (std::strcmp(mode, "forward") == 0) {
    _Mode = VelOmyRecordedSession::Forward;
  } else if (std::strcmp(mode, "compare") == 0) {
    _Mode = VelOmyRecordedSession::Compare;
  } else {
    // A mistyped mode never reaches the server: the session only replays.
    const std::string message = "BRANNOCK_REPLAY_MODE \"" + Escaped(mode) +
                                "\" is not replay, forward or compare: the session only replays";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
  }
}

VelOmyReplayingTubeFactory::~VelOmyReplayingTubeFactory() = default;

std::shared_ptr<VelOmyRecordedSession> VelOmyReplayingTubeFactory::_OpenSession() {
  if (_Session) return _Session;
  // The extension reaches its manager through the interfaces they share.
  void* out = nullptr;
  if (FAILED(QueryInterface(VelIOmySessionRecordManager::ClassId(), &out)) || !out) return nullptr;
  auto* manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  VelOmyStorageHandler* messages = manager->OpenMessageStorage();
  // The timing is read for pacing and written for forwarded exchanges.
  auto* replaying = dynamic_cast<VelOmySessionReplayingManager*>(manager);
  VelOmyStorageHandler* timing =
      messages && replaying
          ? replaying->OpenTimingStorage(_Mode == VelOmyRecordedSession::Forward ? VEL_STG_READWRITE
                                                                                : VEL_STG_READ)
          : nullptr;
  manager->Release();
  if (!messages) {
    if (timing) timing->Release();
    return nullptr;
  }
  _Session = std::make_shared<VelOmyRecordedSession>(messages, _Mode, timing);
  messages->Release();
  if (timing) timing->Release();
  _Session->SetReporter(_Reporter.GetPointer());
  return _Session;
}

HRESULT VelOmyReplayingTubeFactory::_CreateLiveTube(VelHashDico* parameters,
                                                    VelIComSidlStreamTube** tube) {
  if (!tube) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  std::shared_ptr<VelOmyRecordedSession> session = _OpenSession();
  if (!session) {
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "no recording to replay: set the record data path first");
    return E_FAIL;
  }
  auto exchange = std::make_shared<VelOmyReplayExchange>(session, parameters, _Pace);
  const HRESULT hr = exchange->Prepare();
  if (FAILED(hr)) {
    session->Report("", hr, "compare mode: the server cannot be reached");
    return hr;
  }
  *tube = new VelOmyReplayTube(std::move(exchange));
  return S_OK;
}

HRESULT VelOmyReplayingTubeFactory::ResetIDs() {
  if (_Session) _Session->Rewind();
  return S_OK;
}

HRESULT VelOmyReplayingTubeFactory::SetErrorReporter(
    VelIPLMMaintenanceTubeErrorReporter* reporter) {
  _Reporter = reporter;
  if (_Session) _Session->SetReporter(reporter);
  return S_OK;
}
