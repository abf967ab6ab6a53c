// How a vault gives out URLs: the URL a document gets in this vault, the
// release of URLs no longer used, and the vault's roots.
#ifndef VelIVVSVaultUrlLifeCycleManager_h
#define VelIVVSVaultUrlLifeCycleManager_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelRawCollPV.h"
#include "VelVVSExport.h"
#include "VelVVSUrl.h"
#include "VelVar.h"

class VEL_VAULT_API VelIVVSVaultUrlLifeCycleManager : public VelBaseUnknown {
  VelDeclareInterface;
  // The URL in this vault of the document `reference` names; `flags` is a
  // hint that a vault may ignore.
  virtual HRESULT ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url, unsigned long flags) = 0;
  // Deletes the URL and its document.
  virtual HRESULT DeleteUrl(const VelVVSUrl& url) = 0;
  // Lets go of what the vault holds for the URL; S_FALSE when it held nothing.
  virtual HRESULT ReleaseUrl(const VelVVSUrl& url) = 0;
  // Appends to `urls` one new VelVVSUrl per root; the list's owner deletes them.
  virtual HRESULT GetRootUrls(VelRawCollPV& urls) = 0;
};

// Holds one reference on the URL life-cycle manager.
typedef VelVar<VelIVVSVaultUrlLifeCycleManager> VelIVVSVaultUrlLifeCycleManager_var;

template <class T>
class TIEVelIVVSVaultUrlLifeCycleManager : public VelIVVSVaultUrlLifeCycleManager {
  VelTieBody(VelIVVSVaultUrlLifeCycleManager)
  HRESULT ComputeUrl(const VelVVSUrl& reference, VelVVSUrl& url, unsigned long flags) override {
    return VelTieForward(ComputeUrl(reference, url, flags));
  }
  HRESULT DeleteUrl(const VelVVSUrl& url) override { return VelTieForward(DeleteUrl(url)); }
  HRESULT ReleaseUrl(const VelVVSUrl& url) override { return VelTieForward(ReleaseUrl(url)); }
  HRESULT GetRootUrls(VelRawCollPV& urls) override { return VelTieForward(GetRootUrls(urls)); }
};

#endif
