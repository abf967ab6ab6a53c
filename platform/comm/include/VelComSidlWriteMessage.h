// Writing a message held as a list of items into a typed output stream, as
// one whole query or answer: for the server side that answers a list, and
// for tools and tests.
#ifndef VelComSidlWriteMessage_h
#define VelComSidlWriteMessage_h

#include "VelComSidlRecord.h"
#include "VelIComSidlOutputStream.h"

// BeginStream, every item of `message` in order, then EndStream. S_OK; or
// the first failure, after which nothing more is written (EndStream
// included).
VEL_COMM_API HRESULT VelComSidlWriteMessage(VelIComSidlOutputStream* stream,
                                            const VelComSidlMessage& message);

#endif
