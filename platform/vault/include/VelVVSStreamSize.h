// The size of one stored document, in kilobytes, with the URL it was asked for.
#ifndef VelVVSStreamSize_h
#define VelVVSStreamSize_h

#include <cstdint>

#include "VelVVSExport.h"
#include "VelVVSUrl.h"

class VEL_VAULT_API VelVVSStreamSize {
 public:
  // The size of the document of `url`, in kilobytes (rounded up).
  VelVVSStreamSize(const VelVVSUrl& url, uint32_t kilobytes) : _url(url), _kilobytes(kilobytes) {}

  // The document's URL.
  const VelVVSUrl& GetUrl() const { return _url; }
  // The size in kilobytes, rounded up.
  uint32_t GetSizeInKB() const { return _kilobytes; }

 private:
  VelVVSUrl _url;
  uint32_t _kilobytes;
};

#endif
