// Access to the documents of a vault: connections to read and write them,
// copies, sizes, checksums and integrity checks.
#ifndef VelIVVSVaultAccess_h
#define VelIVVSVaultAccess_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelRawCollPV.h"
#include "VelUnicodeString.h"
#include "VelVVSExport.h"
#include "VelVVSStreamSizes.h"
#include "VelVVSURLConnection.h"
#include "VelVVSUrl.h"
#include "VelVar.h"

class VEL_VAULT_API VelIVVSVaultAccess : public VelBaseUnknown {
  VelDeclareInterface;
  // Binds `connection` to the document of `url`; `openMode` is a hint that
  // a vault may ignore.
  virtual HRESULT OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                                 unsigned long openMode) = 0;
  // Deletes the document of `url`; E_NOTIMPL where the vault does not offer it.
  virtual HRESULT DeleteStream(const VelVVSUrl& url) = 0;
  // Copies a document, or several (lists of VelVVSUrl pointers), in the background.
  virtual HRESULT CreateCopyAsync(const VelVVSUrl& source, const VelVVSUrl& target) = 0;
  virtual HRESULT CreateCopyAsync(const VelRawCollPV& sources, const VelRawCollPV& targets) = 0;
  // Puts into `sizes` the size of each document of `urls` (VelVVSUrl pointers).
  virtual HRESULT GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes) = 0;
  // The MD5 of the document's bytes, in hexadecimal.
  virtual HRESULT GetStreamMD5(const VelVVSUrl& url, VelUnicodeString& md5) = 0;
  // S_OK when the document reads whole, a failure code otherwise.
  virtual HRESULT CheckStreamIntegrity(const VelVVSUrl& url) = 0;
};

// Holds one reference on the vault access.
typedef VelVar<VelIVVSVaultAccess> VelIVVSVaultAccess_var;

template <class T>
class TIEVelIVVSVaultAccess : public VelIVVSVaultAccess {
  VelTieBody(VelIVVSVaultAccess)
  HRESULT OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                         unsigned long openMode) override {
    return VelTieForward(OpenConnection(url, connection, openMode));
  }
  HRESULT DeleteStream(const VelVVSUrl& url) override { return VelTieForward(DeleteStream(url)); }
  HRESULT CreateCopyAsync(const VelVVSUrl& source, const VelVVSUrl& target) override {
    return VelTieForward(CreateCopyAsync(source, target));
  }
  HRESULT CreateCopyAsync(const VelRawCollPV& sources, const VelRawCollPV& targets) override {
    return VelTieForward(CreateCopyAsync(sources, targets));
  }
  HRESULT GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes) override {
    return VelTieForward(GetStreamSizes(urls, sizes));
  }
  HRESULT GetStreamMD5(const VelVVSUrl& url, VelUnicodeString& md5) override {
    return VelTieForward(GetStreamMD5(url, md5));
  }
  HRESULT CheckStreamIntegrity(const VelVVSUrl& url) override {
    return VelTieForward(CheckStreamIntegrity(url));
  }
};

#endif
