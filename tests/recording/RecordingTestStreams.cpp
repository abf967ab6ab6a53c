// Registration of the recording tests' components.
#include "RecordingTestStreams.h"

VelImplementClass(RecTestTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "Tests",
                  sizeof(RecTestTube))
VelAddBOARow(VelIComSidlStreamTube, RecTestTube);
