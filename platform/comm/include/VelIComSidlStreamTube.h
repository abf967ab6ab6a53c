// The tube: a channel that carries queries and their answers, one exchange
// after the other. For each exchange a caller gets the query stream and
// writes the query, then gets the answer stream and reads the answer. The
// out-pointers carry one reference for the caller.
#ifndef VelIComSidlStreamTube_h
#define VelIComSidlStreamTube_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelHashDico.h"
#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelVar.h"

class VEL_COMM_API VelIComSidlStreamTube : public VelBaseUnknown {
  VelDeclareInterface;
  // E_NOTIMPL from tubes that take no parameters.
  virtual HRESULT SetConnectionParameters(VelHashDico* parameters) = 0;
  // The stream to write the next query into (one reference for the caller); E_UNEXPECTED while the
  // previous exchange is not read.
  virtual HRESULT GetQueryStream(VelIComSidlOutputStream** query) = 0;
  // The stream to read the answer of the query written from (one reference for the caller);
  // E_UNEXPECTED before a query was ended.
  virtual HRESULT GetAnswerStream(VelIComSidlInputStream** answer) = 0;
};

// Holds one reference on a tube.
typedef VelVar<VelIComSidlStreamTube> VelIComSidlStreamTube_var;

#endif
