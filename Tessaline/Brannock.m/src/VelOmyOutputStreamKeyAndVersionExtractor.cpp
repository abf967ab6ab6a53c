// Reads the scrambling key and version out of a query's Norv session header.
#include "VelOmyOutputStreamKeyAndVersionExtractor.h"

VelImplementClass(VelOmyOutputStreamKeyAndVersionExtractor, 1,
                  VelIComSidlOutputStream::MetaObject(), "Velnull", "Tessaline",
                  sizeof(VelOmyOutputStreamKeyAndVersionExtractor));
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamKeyAndVersionExtractor);

static const char kKeyPrefix[] = "scrKey=";
static const char kVersionPrefix[] = "scrVersion=";

VelOmyOutputStreamKeyAndVersionExtractor::VelOmyOutputStreamKeyAndVersionExtractor()
    : _keyFound(false), _versionFound(false), _key(0), _version(0) {}

VelOmyOutputStreamKeyAndVersionExtractor::~VelOmyOutputStreamKeyAndVersionExtractor() = default;

KeyAndVersionExtractorStatus VelOmyOutputStreamKeyAndVersionExtractor::GetScramblingKeyAndVersion(
    unsigned int& key, unsigned int& version) const {
  if (_keyFound) key = _key;
  if (_versionFound) version = _version;
  return KeyAndVersionExtractorStatus((_keyFound ? KeyExtracted : 0) |
                                      (_versionFound ? VersionExtracted : 0));
}

bool VelOmyOutputStreamKeyAndVersionExtractor::_ReadNumberAfter(const VelUnicodeString& text,
                                                                const char* prefix,
                                                                unsigned int& field) {
  // The prefix may stand anywhere; the number must begin where it was.
  VelUnicodeString rest(text);
  if (rest.ReplaceSubString(prefix, "") != 0) return false;
  // An empty or non-numeric rest converts nothing and leaves the field.
  return (rest.ConvertToNum(&field, "%u") & 0xFF) != 0;
}

HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoBeginStream() {
  // The values of an earlier stream stay stored, but are no longer found.
  _keyFound = false;
  _versionFound = false;
  return S_OK;
}

HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoWriteString(const VelUnicodeString& value) {
  if (!IsNorvSession()) return S_OK;  // only the header's strings carry them
  if (_ReadNumberAfter(value, kKeyPrefix, _key)) {
    _keyFound = true;
    return S_OK;
  }
  if (_ReadNumberAfter(value, kVersionPrefix, _version)) _versionFound = true;
  return S_OK;
}

HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoWriteDouble(double) { return S_OK; }
HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoWriteInt(int) { return S_OK; }
HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoWriteBinary(const char*, int) { return S_OK; }
HRESULT VelOmyOutputStreamKeyAndVersionExtractor::DoEndStream() { return S_OK; }
