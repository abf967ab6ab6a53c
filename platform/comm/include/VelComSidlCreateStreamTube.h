// The entry point of the communication-stream library: the live tube that
// carries a query to the server and brings its answer back, chosen by the
// connection parameters (a VelHashDico whose values are zero-terminated
// 8-bit texts):
//
//   "SidlTubeKind"      "loopback": an in-process server that answers every
//                       query with its own items, echoed in order;
//                       "tcp": a server reached over TCP, each query and
//                       answer one length-prefixed record (VelComSidlRecord.h)
//   "SidlHost"          tcp: a numeric IPv4 or IPv6 address, or "localhost"
//                       (default "127.0.0.1"); names are not resolved
//   "SidlPort"          tcp: 1 to 65535 (required)
//   "SidlTimeout"       tcp: milliseconds allowed for connecting and for each
//                       exchange, 1 to 600000 (default 10000)
//   "SidlMaxRecordSize" the largest query or answer body in bytes, 16 to
//                       1 GiB (default 16 MiB)
//
// Other keys (such as "SidlProcessorClass") are left to the callers.
#ifndef VelComSidlCreateStreamTube_h
#define VelComSidlCreateStreamTube_h

#include "VelHashDico.h"
#include "VelIComSidlStreamTube.h"
#include "VelResult.h"

#include "VelCommExport.h"

// S_OK and the tube (one reference for the caller) in `tube`. E_INVALIDARG
// for missing or unusable parameters, E_FAIL when the TCP server cannot be
// reached in time; `tube` is then left null.
VEL_COMM_API HRESULT VelComSidlCreateStreamTube(VelHashDico* parameters,
                                                VelIComSidlStreamTube** tube);

#endif
