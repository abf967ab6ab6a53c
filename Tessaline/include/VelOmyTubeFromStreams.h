// A tube made of one given output stream (its query stream) and one given
// input stream (its answer stream). It hands out the same two streams on
// every request, so a second writer or reader goes on with the same objects.
#ifndef VelOmyTubeFromStreams_h
#define VelOmyTubeFromStreams_h

#include "VelIComSidlStreamTube.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyTubeFromStreams : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // Keeps each stream converted to its interface, with a reference; either
  // may be null.
  VelOmyTubeFromStreams(const VelBaseUnknown_var& output, const VelBaseUnknown_var& input);
  ~VelOmyTubeFromStreams() override;

  // E_NOTIMPL: the tube takes no parameters.
  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  // The output stream with a new reference; E_FAIL without one.
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  // The input stream with a new reference; E_FAIL without one.
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 private:
  VelIComSidlOutputStream_var _Output;
  VelIComSidlInputStream_var _Input;
};

#endif
