// The creation extension through which the runtime creates vaults by name.
#include "VelMaintenanceVaultCreateInstance.h"

#include "VelMaintenanceVault.h"

VelImplementClass(VelMaintenanceVaultCreateInstance, 3, VelBaseUnknown::MetaObject(),
                  "VelMaintenanceVault", "Tessaline", sizeof(VelMaintenanceVaultCreateInstance))
VelAddTIERow(VelICreateInstance, VelMaintenanceVaultCreateInstance);

HRESULT VelMaintenanceVaultCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  *out = static_cast<VelBaseUnknown*>(new VelMaintenanceVault());
  return S_OK;
}
