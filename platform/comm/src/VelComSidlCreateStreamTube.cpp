// Makes the live tube that the connection parameters name.
#include "VelComSidlCreateStreamTube.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VelComSidlLoopbackTube.h"
#include "VelComSidlSocket.h"
#include "VelComSidlTcpTube.h"

namespace {

// Checks the connection parameters one after the other and builds either a loopback tube or a TCP
// tube that is already connected. Numbers go through one strict parser, so a malformed value is
// refused instead of falling back to its default. The record limit is read first because both
// kinds take it, while host, port and timeout are looked at only for tcp.
const char* Text(VelHashDico* parameters, const char* key) {
  return static_cast<const char*>(parameters->Locate(key));
}

// Reads a whole decimal number in [low, high]; false when it is not one.
bool ReadNumber(const char* text, long low, long high, long* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The end pointer must reach the terminator, so "80x" is refused although strtol reads 80 from
  // it; errno, cleared beforehand, catches values too large for a long.
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

HRESULT VelComSidlCreateStreamTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) {
  if (!tube) return E_INVALIDARG;
  *tube = nullptr;
  if (!parameters) return E_INVALIDARG;

  long maxRecord = long(kVelComSidlDefaultMaxRecord);
  if (const char* text = Text(parameters, "SidlMaxRecordSize"))
    if (!ReadNumber(text, 16, 1L << 30, &maxRecord)) return E_INVALIDARG;

  const char* kind = Text(parameters, "SidlTubeKind");
  if (!kind) return E_INVALIDARG;
  if (std::strcmp(kind, "loopback") == 0) {
    *tube = new VelComSidlLoopbackTube(uint32_t(maxRecord));
    return S_OK;
  }
  if (std::strcmp(kind, "tcp") != 0) return E_INVALIDARG;

  std::string host = "127.0.0.1";
  if (const char* text = Text(parameters, "SidlHost")) host = text;
  if (host == "localhost") host = "127.0.0.1";
  if (!VelComSidlIsNumericAddress(host)) return E_INVALIDARG;
  long port = 0;
  if (!ReadNumber(Text(parameters, "SidlPort"), 1, 65535, &port)) return E_INVALIDARG;
  long timeout = 10000;
  if (const char* text = Text(parameters, "SidlTimeout"))
    if (!ReadNumber(text, 1, 600000, &timeout)) return E_INVALIDARG;

  VelComSidlTcpTube* tcp = new VelComSidlTcpTube(host, int(port), int(timeout), uint32_t(maxRecord));
  HRESULT hr = tcp->Connect();
  if (FAILED(hr)) {
    // Drops the only reference, so a tube that could not connect goes away and the caller's
    // pointer stays null.
    tcp->Release();
    return hr;
  }
  *tube = tcp;
  return S_OK;
}
