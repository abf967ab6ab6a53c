// Captures the text of a query: the binaries written after its Norv session
// header, decoded from UTF-8 and joined.
#include "PLMMaintenanceQuarnFromOutputStream.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceQuarnFromOutputStream);

VelImplementClass(PLMMaintenanceQuarnFromOutputStream, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(PLMMaintenanceQuarnFromOutputStream));
VelAddBOARow(VelIComSidlOutputStream, PLMMaintenanceQuarnFromOutputStream);

PLMMaintenanceQuarnFromOutputStream::PLMMaintenanceQuarnFromOutputStream()
    : PLMMaintenanceQuarnFromOutputStream("") {}

PLMMaintenanceQuarnFromOutputStream::PLMMaintenanceQuarnFromOutputStream(const char* mark)
    : _acquisition(kIdle), _buffer(mark ? mark : "") {
  _markLength = _buffer.size();
}

PLMMaintenanceQuarnFromOutputStream::~PLMMaintenanceQuarnFromOutputStream() = default;

void PLMMaintenanceQuarnFromOutputStream::InitQuarnAcquisition() {
  _acquisition = kIdle;
  _buffer.resize(_markLength);
}

HRESULT PLMMaintenanceQuarnFromOutputStream::HasSameQuarn(
    const PLMMaintenanceQuarnFromOutputStream* other) const {
  if (!other || _acquisition != kAcquired || other->_acquisition != kAcquired) return E_FAIL;
  return _Quarn() == other->_Quarn() ? S_OK : S_FALSE;
}

VelUnicodeString PLMMaintenanceQuarnFromOutputStream::ConvertToString() const {
  return VelUnicodeString(_Quarn());
}

HRESULT PLMMaintenanceQuarnFromOutputStream::DoBeginStream() {
  // One capture per object until InitQuarnAcquisition.
  if (_acquisition != kIdle) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _acquisition = kAcquiring;
  return S_OK;
}

HRESULT PLMMaintenanceQuarnFromOutputStream::_AcceptHeaderItem() const {
  if (_acquisition != kAcquiring || !IsNorvSession()) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT PLMMaintenanceQuarnFromOutputStream::DoWriteDouble(double) { return _AcceptHeaderItem(); }

HRESULT PLMMaintenanceQuarnFromOutputStream::DoWriteInt(int) { return _AcceptHeaderItem(); }

HRESULT PLMMaintenanceQuarnFromOutputStream::DoWriteString(const VelUnicodeString&) {
  return _AcceptHeaderItem();
}

HRESULT PLMMaintenanceQuarnFromOutputStream::DoWriteBinary(const char* data, int length) {
  if (_acquisition != kAcquiring) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (IsNorvSession()) return S_OK;  // a header item: nothing kept
  // The writer's count is not trusted: a negative one, or bytes missing.
  if (length < 0 || (length > 0 && !data)) {
    VelOmyReport();
    return E_INVALIDARG;
  }
  // The text is UTF-8 inside, and decoding UTF-8 keeps every byte as it
  // is: the bytes are the decoded text.
  _buffer.append(data, static_cast<size_t>(length));
  return S_OK;
}

HRESULT PLMMaintenanceQuarnFromOutputStream::DoEndStream() {
  if (_acquisition != kAcquiring) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _acquisition = kAcquired;
  return S_OK;
}
