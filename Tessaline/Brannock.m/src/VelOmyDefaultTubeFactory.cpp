// The default tube factory: live tubes straight from the communication-stream library.
#include "VelOmyDefaultTubeFactory.h"

#include "VelComSidlCreateStreamTube.h"

// Registers the factory as an extension of VelIOmyTubeFactory; its one method passes the
// dictionary and the result pointer on unchanged, and the caller gets the library's HRESULT as it
// is.
VelImplementClass(VelOmyDefaultTubeFactory, 2, VelIOmyTubeFactory::MetaObject(),
                  "VelOmySessionDefaultManager", "Tessaline", sizeof(VelOmyDefaultTubeFactory))
    VelAddBOAExtensionRow(VelIOmyTubeFactory, VelOmyDefaultTubeFactory);

HRESULT VelOmyDefaultTubeFactory::_CreateLiveTube(VelHashDico* parameters,
                                                  VelIComSidlStreamTube** tube) {
  return VelComSidlCreateStreamTube(parameters, tube);
}
