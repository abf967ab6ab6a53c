// The identifier of the tube error reporter interface.
#include "VelIPLMMaintenanceTubeErrorReporter.h"

VelImplementInterface(VelIPLMMaintenanceTubeErrorReporter,
                      VelMakeIID(0x56656c50, 0x4c4d0000, 0x54756245, 0x72723031), VelBaseUnknown)
