// Reading a scrambled message stream of a recording in clear, for
// `brannock dump --clear`: a query through the unscrambling of the
// compatibility services, an answer by replaying its exchange (the query
// record, then the answer record) through a scrambling tube. The keys come
// from the keyring setting, BRANNOCK_SCRAMBLING_KEYRING.
#ifndef DumpClear_h
#define DumpClear_h

#include <string>

#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "VelIComSidlOutputStream.h"

// Writes the items of the message stream `id` of `storage`, in clear, into
// `printer` (BeginStream, items, EndStream). S_OK; otherwise the failure,
// with what went wrong in `why`.
HRESULT DumpInClear(PLMMaintenanceMessageStorage& storage, const PLMMaintenanceMessageStreamId& id,
                    VelIComSidlOutputStream* printer, std::string* why);

#endif
