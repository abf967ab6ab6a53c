// Condenses a query into one binary item, "Crunch!" and the query text, for
// a crunched recording.
#include "VelOmyOutputStreamWithCrunch.h"

#include <climits>
#include <string>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamWithCrunch);

static const char kCrunchMark[] = "Crunch!";

VelImplementClass(VelOmyOutputStreamWithCrunch, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyOutputStreamWithCrunch));
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamWithCrunch);

VelOmyOutputStreamWithCrunch::VelOmyOutputStreamWithCrunch(VelIComSidlOutputStream* target)
    : _target(target) {}

VelOmyOutputStreamWithCrunch::~VelOmyOutputStreamWithCrunch() = default;

VelUnicodeString VelOmyOutputStreamWithCrunch::GetCrunchedData() const {
  return kCrunchMark + _Quarn();
}

HRESULT VelOmyOutputStreamWithCrunch::CompareCrunchedData(VelOmyOutputStreamWithCrunch* other) const {
  if (!other) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // Both carry the same mark, so the captured texts decide.
  return _Quarn() == other->_Quarn() ? S_OK : S_FALSE;
}

HRESULT VelOmyOutputStreamWithCrunch::DoEndStream() {
  HRESULT hr = PLMMaintenanceQuarnFromOutputStream::DoEndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  if (!_target) return S_OK;

  // The item is the UTF-8 of the crunched text: its count is in bytes.
  const VelUnicodeString crunched = GetCrunchedData();
  const std::string& utf8 = crunched.GetUTF8();
  if (utf8.size() > size_t(INT_MAX)) {  // more than one binary item can carry
    VelOmyReport();
    return E_FAIL;
  }

  hr = _target->BeginStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  hr = _target->WriteBinary(utf8.data(), static_cast<int>(utf8.size()));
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
