// The do-nothing soft component: every operation of the five vault
// interfaces answers "not offered" or "nothing there". A vault derives from
// it, overrides what it serves, and offers the interfaces through TIE
// adapters on itself.
#ifndef VVSDummyVSCpt_h
#define VVSDummyVSCpt_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelRawCollPV.h"
#include "VelUnicodeString.h"
#include "VelVVSExport.h"
#include "VelVVSStreamSizes.h"
#include "VelVVSURLConnection.h"
#include "VelVVSUnicodeStringHashtable.h"
#include "VelVVSUrl.h"

class VEL_VAULT_API VVSDummyVSCpt : public VelBaseUnknown {
  VelDeclareClass;

 public:
  VVSDummyVSCpt() = default;
  ~VVSDummyVSCpt() override = default;

  // VelIVVSSoftComponent: an empty site name.
  virtual VelUnicodeString GetSiteName();
  // An empty text, as GetSiteName.
  virtual VelUnicodeString GetVersion();
  // E_NOTIMPL: no parameters are kept.
  virtual HRESULT GetParameter(const VelUnicodeString& key, VelUnicodeString& value);
  // E_NOTIMPL: no parameters are kept.
  virtual HRESULT SetParameter(const VelUnicodeString& key, const VelUnicodeString& value);

  // VelIVVSSoftComponentLifeCycle
  virtual HRESULT Init(const VelVVSUnicodeStringHashtable& parameters);
  // S_OK: nothing to let go of.
  virtual HRESULT Terminate();

  // VelIVVSVaultAccess
  virtual HRESULT OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                                 unsigned long openMode);
  // E_NOTIMPL.
  virtual HRESULT DeleteStream(const VelVVSUrl& url);
  // Each answers E_NOTIMPL.
  virtual HRESULT CreateCopyAsync(const VelVVSUrl& source, const VelVVSUrl& target);
  virtual HRESULT CreateCopyAsync(const VelRawCollPV& sources, const VelRawCollPV& targets);
  // E_NOTIMPL.
  virtual HRESULT GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes);
  // E_NOTIMPL.
  virtual HRESULT GetStreamMD5(const VelVVSUrl& url, VelUnicodeString& md5);
  // E_NOTIMPL.
  virtual HRESULT CheckStreamIntegrity(const VelVVSUrl& url);

  // VelIVVSVaultQuery
  virtual HRESULT Exists(const VelVVSUrl& url);

  // VelIVVSVaultUrlLifeCycleManager
  virtual HRESULT ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url, unsigned long flags);
  // E_NOTIMPL.
  virtual HRESULT DeleteUrl(const VelVVSUrl& url);
  // S_FALSE: nothing was held.
  virtual HRESULT ReleaseUrl(const VelVVSUrl& url);
  // S_OK with no URL added.
  virtual HRESULT GetRootUrls(VelRawCollPV& urls);

  // Transfers and large files, which the virtual-vault layer asks of every
  // soft component: none are offered.
  virtual unsigned char IsAsynchronousTransfertAllowed();
  // E_NOTIMPL.
  virtual HRESULT CreateTSCopy(const VelVVSUrl& source, const VelVVSUrl& target);
  // E_NOTIMPL.
  virtual HRESULT CreateTSSend(const VelVVSUrl& source, const VelVVSUrl& target);
  // 0: no large files.
  virtual unsigned char SupportLargeFile();
  // E_NOTIMPL.
  virtual HRESULT ComputeURLForLargeFileAccess(const VelVVSUrl& url, VelVVSUrl& largeFileUrl);
  // E_NOTIMPL.
  virtual HRESULT ConvertHardLinkUrlToPath(const VelVVSUrl& url, VelUnicodeString& path);
};

#endif
