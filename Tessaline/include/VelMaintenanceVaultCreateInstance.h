// The creation extension of the maintenance vault: lets the runtime create
// a vault by name.
#ifndef VelMaintenanceVaultCreateInstance_h
#define VelMaintenanceVaultCreateInstance_h

#include "VelComponent.h"
#include "VelICreateInstance.h"

#include "BrannockExport.h"

class BRANNOCK_API VelMaintenanceVaultCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  // A new, empty vault with one reference in `*out`; E_FAIL for a null `out`.
  HRESULT CreateInstance(void** out);
};

#endif
