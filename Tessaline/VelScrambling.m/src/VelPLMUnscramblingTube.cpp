// The component "VelPLMUnscramblingTube" and its registration.
#include "VelPLMUnscramblingTube.h"

#include "VelICreateInstance.h"
#include "VelIPLMStreamTubeEnveloppe.h"

// Registers the wrapping tube for the opposite direction: it opens the queries written to it and
// seals the answers read from it, all through the base class.
VelImplementClass(VelPLMUnscramblingTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "VelScrambling",
                  sizeof(VelPLMUnscramblingTube))
VelAddBOARow(VelIComSidlStreamTube, VelPLMUnscramblingTube);
VelAddTIERow(VelIPLMStreamTubeEnveloppe, VelPLMUnscramblingTube);

VelPLMUnscramblingTube::VelPLMUnscramblingTube() : VelPLMWrappingTube(VelPLMOpening) {}

VelPLMUnscramblingTube::~VelPLMUnscramblingTube() = default;
