// How the maintenance vault module's sources name themselves in reports: by
// their path in the repository, folders joined by "\" and without the
// extension ("Tessaline\VelMaintenanceVault.m\src\" and the class name).
#ifndef VelMaintenanceVaultReport_h
#define VelMaintenanceVaultReport_h

#include "VelReport.h"

// The report path of the vault module's source `ClassName`.
#define VEL_MAINTENANCE_VAULT_SOURCE(ClassName) "Tessaline\\VelMaintenanceVault.m\\src\\" #ClassName

#endif
