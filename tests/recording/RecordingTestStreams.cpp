// Registration of the recording tests' components.
#include "RecordingTestStreams.h"

VelImplementClass(RecTestOutput, 1, VelIComSidlOutputStream::MetaObject(), "Velnull", "Tests",
                  sizeof(RecTestOutput))
VelAddBOARow(VelIComSidlOutputStream, RecTestOutput);

VelImplementClass(RecTestTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "Tests",
                  sizeof(RecTestTube))
VelAddBOARow(VelIComSidlStreamTube, RecTestTube);
