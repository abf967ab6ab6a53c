// Questions about the documents of a vault.
#ifndef VelIVVSVaultQuery_h
#define VelIVVSVaultQuery_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelVVSExport.h"
#include "VelVVSUrl.h"
#include "VelVar.h"

class VEL_VAULT_API VelIVVSVaultQuery : public VelBaseUnknown {
  VelDeclareInterface;
  // S_OK when the vault holds the document of `url`, S_FALSE when not.
  virtual HRESULT Exists(const VelVVSUrl& url) = 0;
};

// Holds one reference on the vault query.
typedef VelVar<VelIVVSVaultQuery> VelIVVSVaultQuery_var;

template <class T>
class TIEVelIVVSVaultQuery : public VelIVVSVaultQuery {
  VelTieBody(VelIVVSVaultQuery)
  HRESULT Exists(const VelVVSUrl& url) override { return VelTieForward(Exists(url)); }
};

#endif
