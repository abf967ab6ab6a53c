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

  // VelIVVSSoftComponent
  virtual VelUnicodeString GetSiteName();
  virtual VelUnicodeString GetVersion();
  virtual HRESULT GetParameter(const VelUnicodeString& key, VelUnicodeString& value);
  virtual HRESULT SetParameter(const VelUnicodeString& key, const VelUnicodeString& value);

  // VelIVVSSoftComponentLifeCycle
  virtual HRESULT Init(const VelVVSUnicodeStringHashtable& parameters);
  virtual HRESULT Terminate();

  // VelIVVSVaultAccess
  virtual HRESULT OpenConnection(const VelVVSUrl& url, VelVVSURLConnection& connection,
                                 unsigned long openMode);
  virtual HRESULT DeleteStream(const VelVVSUrl& url);
  virtual HRESULT CreateCopyAsync(const VelVVSUrl& source, const VelVVSUrl& target);
  virtual HRESULT CreateCopyAsync(const VelRawCollPV& sources, const VelRawCollPV& targets);
  virtual HRESULT GetStreamSizes(const VelRawCollPV& urls, VelVVSStreamSizes& sizes);
  virtual HRESULT GetStreamMD5(const VelVVSUrl& url, VelUnicodeString& md5);
  virtual HRESULT CheckStreamIntegrity(const VelVVSUrl& url);

  // VelIVVSVaultQuery
  virtual HRESULT Exists(const VelVVSUrl& url);

  // VelIVVSVaultUrlLifeCycleManager
  virtual HRESULT ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url, unsigned long flags);
  virtual HRESULT DeleteUrl(const VelVVSUrl& url);
  virtual HRESULT ReleaseUrl(const VelVVSUrl& url);
  virtual HRESULT GetRootUrls(VelRawCollPV& urls);

  // Transfers and large files, which the virtual-vault layer asks of every
  // soft component: none are offered.
  virtual unsigned char IsAsynchronousTransfertAllowed();
  virtual HRESULT CreateTSCopy(const VelVVSUrl& source, const VelVVSUrl& target);
  virtual HRESULT CreateTSSend(const VelVVSUrl& source, const VelVVSUrl& target);
  virtual unsigned char SupportLargeFile();
  virtual HRESULT ComputeURLForLargeFileAccess(const VelVVSUrl& url, VelVVSUrl& largeFileUrl);
  virtual HRESULT ConvertHardLinkUrlToPath(const VelVVSUrl& url, VelUnicodeString& path);
};

#endif
