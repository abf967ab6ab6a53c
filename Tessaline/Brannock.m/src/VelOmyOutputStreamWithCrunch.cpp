// Condenses a query into one binary item, "Crunch!" and the query text, for
// a crunched recording.
#include "VelOmyOutputStreamWithCrunch.h"

#include <climits>
#include <string_view>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamWithCrunch);

static const char kCrunchMark[] = "Crunch!";

VelImplementClass(VelOmyOutputStreamWithCrunch, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmyOutputStreamWithCrunch));
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamWithCrunch);

VelOmyOutputStreamWithCrunch::VelOmyOutputStreamWithCrunch(VelIComSidlOutputStream* target)
    : PLMMaintenanceQuarnFromOutputStream(kCrunchMark), _target(target) {}

VelOmyOutputStreamWithCrunch::~VelOmyOutputStreamWithCrunch() = default;

VelUnicodeString VelOmyOutputStreamWithCrunch::GetCrunchedData() const {
  return VelUnicodeString(_MarkedQuarn());
}

HRESULT VelOmyOutputStreamWithCrunch::CompareCrunchedData(
    VelOmyOutputStreamWithCrunch* other) const {
  if (!other) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _MarkedQuarn() == other->_MarkedQuarn() ? S_OK : S_FALSE;
}

HRESULT VelOmyOutputStreamWithCrunch::DoEndStream() {
  HRESULT hr = PLMMaintenanceQuarnFromOutputStream::DoEndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  if (!_target) return S_OK;

  // The item is the UTF-8 of "Crunch!" and the text, kept together by the
  // capture: its count is in bytes.
  const std::string_view crunched = _MarkedQuarn();
  if (crunched.size() > size_t(INT_MAX)) {  // more than one binary item can carry
    VelOmyReport();
    return E_FAIL;
  }

  hr = _target->BeginStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  hr = _target->WriteBinary(crunched.data(), static_cast<int>(crunched.size()));
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  hr = _target->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return S_OK;
}
