// Reading a scrambled message stream of a recording in clear, for
// `brannock dump --clear`: a query through the unscrambling of the
// compatibility services, an answer by replaying its exchange (the query
// record, then the answer record) through a scrambling tube. The keys come
// from the keyring setting, BRANNOCK_SCRAMBLING_KEYRING.
#ifndef RecordInClear_h
#define RecordInClear_h

#include <functional>
#include <string>

#include "RecordItem.h"
#include "RecordingFile.h"

// True when `stored` is the name the library gives the query or the answer
// of an exchange.
bool NamesExchangeRecord(const std::string& stored);

// Calls `item` with each item of the message stream `stored` of `file`, in
// clear, in order. S_OK; otherwise the failure, with what went wrong in
// `why` (E_INVALIDARG for a stream that is no query or answer).
HRESULT ReadInClear(const RecordingFile& file, const std::string& stored,
                    const std::function<void(RecordItem&)>& item, std::string* why);

#endif
