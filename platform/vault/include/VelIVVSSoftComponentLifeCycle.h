// The life cycle of a soft component: initialised once with its parameter
// table, terminated when the virtual-vault layer lets it go.
#ifndef VelIVVSSoftComponentLifeCycle_h
#define VelIVVSSoftComponentLifeCycle_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelVVSExport.h"
#include "VelVVSUnicodeStringHashtable.h"
#include "VelVar.h"

class VEL_VAULT_API VelIVVSSoftComponentLifeCycle : public VelBaseUnknown {
  VelDeclareInterface;
  // Starts the component with its parameters ("FVS.Schema", ...); a failure code when they are not
  // acceptable.
  virtual HRESULT Init(const VelVVSUnicodeStringHashtable& parameters) = 0;
  // Stops the component; it serves nothing afterwards.
  virtual HRESULT Terminate() = 0;
};

// Holds one reference on the life-cycle interface.
typedef VelVar<VelIVVSSoftComponentLifeCycle> VelIVVSSoftComponentLifeCycle_var;

template <class T>
class TIEVelIVVSSoftComponentLifeCycle : public VelIVVSSoftComponentLifeCycle {
  VelTieBody(VelIVVSSoftComponentLifeCycle)
  HRESULT Init(const VelVVSUnicodeStringHashtable& parameters) override {
    return VelTieForward(Init(parameters));
  }
  HRESULT Terminate() override { return VelTieForward(Terminate()); }
};

#endif
