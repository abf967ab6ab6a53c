// The enumeration of the message streams of a message storage.
#include "PLMMaintenanceMessageIterator.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceMessageIterator);

// Bounds the walk over a storage whose enumeration never ends.
static const long kMaxElements = 100000000;

PLMMaintenanceMessageIterator::PLMMaintenanceMessageIterator(
    const PLMMaintenanceMessageStorage& storage)
    : _Storage(storage.GetStorageHandler() ? storage.GetStorageHandler()->GetStorage() : nullptr),
      _Restart(1) {}

PLMMaintenanceMessageIterator& PLMMaintenanceMessageIterator::operator=(
    const PLMMaintenanceMessageIterator& other) {
  _Storage = other._Storage;
  _Restart = other._Restart;
  return *this;
}

HRESULT PLMMaintenanceMessageIterator::ConvertSTATSTGToStreamId(STATSTG& element,
                                                                PLMMaintenanceMessageStreamId& id) {
  if (element.type != STGTY_STREAM) return E_FAIL;
  VelUnicodeString name;
  name.BuildFromChar16(element.pwcsName());
  HRESULT hr = id.BuildFromString(name);
  // A name that parses but is not the one the identifier names ("7_P_Input",
  // "0001_P__Output") is not a stream the identifier opens: opening it by
  // the identifier would make a new, empty stream beside it.
  if (SUCCEEDED(hr) && id.ConvertToString() != name) return E_FAIL;
  return hr;
}

HRESULT PLMMaintenanceMessageIterator::GetNextMessageStreamId(PLMMaintenanceMessageStreamId& id) {
  if (!_Storage) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  for (long seen = 0; seen < kMaxElements; ++seen) {
    STATSTG element;
    const int next = _Storage->EnumElements(element, _Restart);
    if (next < 0) {
      // A failing step is not the end of the list: the caller must not take
      // a part of the recording for the whole of it.
      VelOmyReportMessage("the message storage cannot be enumerated");
      return HRESULT(next);
    }
    if (next != 0) return S_FALSE;
    _Restart = 0;
    if (SUCCEEDED(ConvertSTATSTGToStreamId(element, id))) return S_OK;
  }
  VelOmyReportMessage("the message storage does not end");
  return E_UNEXPECTED;
}
