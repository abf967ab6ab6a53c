// The component "VelPLMScramblingTube" and its registration.
#include "VelPLMScramblingTube.h"

#include "VelICreateInstance.h"
#include "VelIPLMStreamTubeEnveloppe.h"

// Registers a wrapping tube that seals the queries written to it and opens the answers read from
// it; the base class does the work and gets only this direction.
VelImplementClass(VelPLMScramblingTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "VelScrambling",
                  sizeof(VelPLMScramblingTube))
VelAddBOARow(VelIComSidlStreamTube, VelPLMScramblingTube);
VelAddTIERow(VelIPLMStreamTubeEnveloppe, VelPLMScramblingTube);

VelPLMScramblingTube::VelPLMScramblingTube() : VelPLMWrappingTube(VelPLMSealing) {}

VelPLMScramblingTube::~VelPLMScramblingTube() = default;
