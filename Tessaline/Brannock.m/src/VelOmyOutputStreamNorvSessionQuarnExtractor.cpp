// Splits a query into its Norv session header and the query proper.
#include "VelOmyOutputStreamNorvSessionQuarnExtractor.h"

#include "VelOmyReport.h"

// Routes each item that the detector base accepts to one of two target streams, asking
// IsNorvSession() inside the hook. The detector leaves the header state only after the hook of the
// last header item has returned, so that item still goes to the session stream. With kind 1 and
// count 2, both integers and the next two strings go to the session stream, and what follows goes
// to the query stream.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamNorvSessionQuarnExtractor);

VelImplementClass(VelOmyOutputStreamNorvSessionQuarnExtractor, 1,
                  VelIComSidlOutputStream::MetaObject(), "Velnull", "Tessaline",
                  sizeof(VelOmyOutputStreamNorvSessionQuarnExtractor));
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamNorvSessionQuarnExtractor);

VelOmyOutputStreamNorvSessionQuarnExtractor::VelOmyOutputStreamNorvSessionQuarnExtractor(
    VelIComSidlOutputStream* session, VelIComSidlOutputStream* quarn)
    : _session(session), _quarn(quarn) {
  if (!session) VelOmyReport();
  if (!quarn) VelOmyReport();
}

VelOmyOutputStreamNorvSessionQuarnExtractor::~VelOmyOutputStreamNorvSessionQuarnExtractor() =
    default;

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoBeginStream() {
  if (!_session || !_quarn) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // A target that cannot begin shows it at its first write.
  _session->BeginStream();
  _quarn->BeginStream();
  return S_OK;
}

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoWriteDouble(double value) {
  if (IsNorvSession() || !_quarn) {  // the header holds no double
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _quarn->WriteDouble(value);
}

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoWriteInt(int value) {
  if (!_quarn || !_session) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // A count that leaves no items, such as 0 after kind 1, still goes to the session stream. A kind
  // outside 1 to 3 never reaches this hook, but the count after it does.
  return IsNorvSession() ? _session->WriteInt(value) : _quarn->WriteInt(value);
}

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoWriteString(const VelUnicodeString& value) {
  if (!_quarn || !_session) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return IsNorvSession() ? _session->WriteString(value) : _quarn->WriteString(value);
}

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoWriteBinary(const char* data, int length) {
  // A binary refused inside the header still uses up one counted item in the detector, so the
  // header ends at the same place.
  if (IsNorvSession() || !_quarn) {  // the header's counted items are strings here
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _quarn->WriteBinary(data, length);
}

HRESULT VelOmyOutputStreamNorvSessionQuarnExtractor::DoEndStream() {
  if (!_session || !_quarn) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // Both targets are ended whatever the first returns; their results are dropped, so S_OK does not
  // prove that either ended well.
  _session->EndStream();
  _quarn->EndStream();
  return S_OK;
}
