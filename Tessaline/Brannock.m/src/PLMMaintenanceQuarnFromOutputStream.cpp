// Captures the text of a query: the binaries written after its Norv session
// header, decoded from UTF-8 and joined.
#include "PLMMaintenanceQuarnFromOutputStream.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceQuarnFromOutputStream);

namespace {

// Captures follow one another on a thread (one per recorded query): each
// hands its buffer on to the next, so that a query's text is not copied
// again and again while the buffer grows, and a large buffer is not given
// back to the heap and taken anew for every query (which, past the heap's
// trim threshold, costs page faults on every query). Buffers above the
// bound go back to the heap.
constexpr size_t kKeptCapacity = size_t(4) << 20;

std::string& SpareBuffer() {
  thread_local std::string spare;
  return spare;
}

std::string TakeBuffer(const char* mark) {
  std::string buffer;
  buffer.swap(SpareBuffer());
  buffer.assign(mark ? mark : "");
  return buffer;
}

void GiveBack(std::string& buffer) {
  std::string& spare = SpareBuffer();
  if (buffer.capacity() <= kKeptCapacity && buffer.capacity() > spare.capacity()) spare.swap(buffer);
}

}  // namespace

VelImplementClass(PLMMaintenanceQuarnFromOutputStream, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(PLMMaintenanceQuarnFromOutputStream));
VelAddBOARow(VelIComSidlOutputStream, PLMMaintenanceQuarnFromOutputStream);

PLMMaintenanceQuarnFromOutputStream::PLMMaintenanceQuarnFromOutputStream()
    : PLMMaintenanceQuarnFromOutputStream("") {}

PLMMaintenanceQuarnFromOutputStream::PLMMaintenanceQuarnFromOutputStream(const char* mark)
    : _acquisition(kIdle), _buffer(TakeBuffer(mark)) {
  _markLength = _buffer.size();
}

PLMMaintenanceQuarnFromOutputStream::~PLMMaintenanceQuarnFromOutputStream() { GiveBack(_buffer); }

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
