// Identifiers and meta-classes of the stream and tube interfaces and of the
// tube envelope interface.
#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelIComSidlStreamTube.h"

VelImplementInterface(VelIComSidlOutputStream,
                      VelMakeIID(0x436f6d53, 0x69646c00, 0x4f757470, 0x75740001), VelBaseUnknown)
VelImplementInterface(VelIComSidlInputStream,
                      VelMakeIID(0x436f6d53, 0x69646c00, 0x496e7075, 0x74000002), VelBaseUnknown)
VelImplementInterface(VelIComSidlStreamTube,
                      VelMakeIID(0x436f6d53, 0x69646c00, 0x54756265, 0x00000003), VelBaseUnknown)

#include "VelIPLMStreamTubeEnveloppe.h"

VelImplementInterface(VelIPLMStreamTubeEnveloppe,
                      VelMakeIID(0x436f6d53, 0x69646c00, 0x456e7665, 0x00000004), VelBaseUnknown)
