// Identifiers and meta-classes of the five vault interfaces.
#include "VelIVVSSoftComponent.h"
#include "VelIVVSSoftComponentLifeCycle.h"
#include "VelIVVSVaultAccess.h"
#include "VelIVVSVaultQuery.h"
#include "VelIVVSVaultUrlLifeCycleManager.h"

// Defines the identifier and meta-class of each vault interface, with VelBaseUnknown as the base
// of all five. The identifiers share their first word and end in 1 to 5; a further interface needs
// a value of its own, or the two could not be told apart by identifier. The macros follow one
// another without semicolons.
VelImplementInterface(VelIVVSSoftComponent,
                      VelMakeIID(0x56565300, 0x536f6674, 0x43707400, 0x00000001), VelBaseUnknown)
    VelImplementInterface(VelIVVSSoftComponentLifeCycle,
                          VelMakeIID(0x56565300, 0x536f6674, 0x4c696665, 0x00000002),
                          VelBaseUnknown)
        VelImplementInterface(VelIVVSVaultAccess,
                              VelMakeIID(0x56565300, 0x5661756c, 0x41636373, 0x00000003),
                              VelBaseUnknown)
            VelImplementInterface(VelIVVSVaultQuery,
                                  VelMakeIID(0x56565300, 0x5661756c, 0x51727900, 0x00000004),
                                  VelBaseUnknown)
                VelImplementInterface(VelIVVSVaultUrlLifeCycleManager,
                                      VelMakeIID(0x56565300, 0x5661756c, 0x55726c4c, 0x00000005),
                                      VelBaseUnknown)
