// An output stream that keeps nothing of what is written to it but the
// scrambling key and version of the query: among the strings of its Norv
// session header it looks for "scrKey=" and "scrVersion=", each followed by
// a decimal number.
#ifndef VelOmyOutputStreamKeyAndVersionExtractor_h
#define VelOmyOutputStreamKeyAndVersionExtractor_h

#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"

// What GetScramblingKeyAndVersion found: bit 0 the key, bit 1 the version.
enum KeyAndVersionExtractorStatus {
  NothingExtracted = 0,
  KeyExtracted = 1,
  VersionExtracted = 2,
  KeyAndVersionExtracted = 3,
};

class BRANNOCK_API VelOmyOutputStreamKeyAndVersionExtractor
    : public VelOmyOutputStreamNorvSessionQuarnDetector {
  VelDeclareClass;

 public:
  VelOmyOutputStreamKeyAndVersionExtractor();
  ~VelOmyOutputStreamKeyAndVersionExtractor() override;

  // Writes `key` only if a key was found since the last BeginStream, and
  // `version` only if a version was; answers which were.
  KeyAndVersionExtractorStatus GetScramblingKeyAndVersion(unsigned int& key,
                                                          unsigned int& version) const;

 protected:
  HRESULT DoBeginStream() override;
  HRESULT DoWriteDouble(double value) override;
  HRESULT DoWriteInt(int value) override;
  HRESULT DoWriteString(const VelUnicodeString& value) override;
  HRESULT DoWriteBinary(const char* data, int length) override;
  HRESULT DoEndStream() override;

 private:
  // Reads the number right after `prefix` in `text` into `field`.
  static bool _ReadNumberAfter(const VelUnicodeString& text, const char* prefix,
                               unsigned int& field);

  bool _keyFound;
  bool _versionFound;
  unsigned int _key;
  unsigned int _version;
};

#endif
