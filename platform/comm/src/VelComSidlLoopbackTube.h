// The loopback tube: an in-process server that answers each query with its
// own items, so that a test can predict every answer.
#ifndef VelComSidlLoopbackTube_h
#define VelComSidlLoopbackTube_h

#include "VelComSidlLiveTube.h"

class VelComSidlLoopbackTube : public VelComSidlLiveTube {
  VelDeclareClass;

 public:
  explicit VelComSidlLoopbackTube(uint32_t maxRecord) : VelComSidlLiveTube(maxRecord) {}

 protected:
  HRESULT _Exchange(std::string& queryFrame, std::string& answerBody) override;
};

#endif
