// The tube factory of the default session record manager: its tubes are
// the live tubes of the communication-stream library, in envelopes, and it
// never records.
#ifndef VelOmyDefaultTubeFactory_h
#define VelOmyDefaultTubeFactory_h

#include "VelOmyTubeFactoryAdapter.h"

class BRANNOCK_API VelOmyDefaultTubeFactory : public VelOmyTubeFactoryAdapter {
  VelDeclareClass;

 public:
  VelOmyDefaultTubeFactory() = default;
  ~VelOmyDefaultTubeFactory() override = default;

 protected:
  // The communication-stream library's tube for the parameters, its result unchanged.
  HRESULT _CreateLiveTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override;
};

#endif
