// A soft component of the virtual-vault layer: a plug-in that serves the
// documents of one site. It tells its site name, version and parameters.
#ifndef VelIVVSSoftComponent_h
#define VelIVVSSoftComponent_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelUnicodeString.h"
#include "VelVVSExport.h"
#include "VelVar.h"

class VEL_VAULT_API VelIVVSSoftComponent : public VelBaseUnknown {
  VelDeclareInterface;
  // The name of the site the component serves.
  virtual VelUnicodeString GetSiteName() = 0;
  // The component's version text.
  virtual VelUnicodeString GetVersion() = 0;
  // The parameter `key` the component was initialised with.
  virtual HRESULT GetParameter(const VelUnicodeString& key, VelUnicodeString& value) = 0;
  // Changes a parameter after initialisation, where a component allows it.
  virtual HRESULT SetParameter(const VelUnicodeString& key, const VelUnicodeString& value) = 0;
};

// Holds one reference on a soft component.
typedef VelVar<VelIVVSSoftComponent> VelIVVSSoftComponent_var;

template <class T>
class TIEVelIVVSSoftComponent : public VelIVVSSoftComponent {
  VelTieBody(VelIVVSSoftComponent)
  VelUnicodeString GetSiteName() override { return VelTieForward(GetSiteName()); }
  VelUnicodeString GetVersion() override { return VelTieForward(GetVersion()); }
  HRESULT GetParameter(const VelUnicodeString& key, VelUnicodeString& value) override {
    return VelTieForward(GetParameter(key, value));
  }
  HRESULT SetParameter(const VelUnicodeString& key, const VelUnicodeString& value) override {
    return VelTieForward(SetParameter(key, value));
  }
};

#endif
