// The state machine that recognises a query's Norv session header and hands
// each accepted item to the hooks of the analysing stream.
#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"

#include <cstdint>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamNorvSessionQuarnDetector);

VelOmyOutputStreamNorvSessionQuarnDetector::VelOmyOutputStreamNorvSessionQuarnDetector()
    : _state(kStateCreated), _remaining(0), _kind(0) {}

VelOmyOutputStreamNorvSessionQuarnDetector::~VelOmyOutputStreamNorvSessionQuarnDetector() = default;

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::BeginStream() {
  // A new recognition; kind and count of an earlier use stay until a new
  // header overwrites them.
  _state = kStateBegun;
  return DoBeginStream();
}

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::WriteDouble(double value) {
  if (_state != kStateBegun && _state != kStateQuarn) {
    // Before BeginStream, or inside the header, which holds no double.
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _state = kStateQuarn;
  _remaining = 0;
  return DoWriteDouble(value);
}

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::WriteInt(int value) {
  switch (_state) {
    case kStateBegun:
      // The header kind. A bad kind is kept all the same, so that the next
      // integer is taken as the count.
      _state = kStateKind;
      _kind = value;
      if (value < 1 || value > 3) {
        VelOmyReport();
        return E_UNEXPECTED;
      }
      return DoWriteInt(value);

    case kStateKind: {
      // The count; kinds 2 and 3 carry four items more than it says. A
      // header whose count leaves no counted item (or a negative number of
      // them) ends with the count itself.
      _state = kStateCounted;
      int64_t counted = _kind < 2 ? int64_t(value) : int64_t(value) + 4;
      _remaining = counted > 0 ? static_cast<unsigned int>(counted) : 0;
      HRESULT hr = DoWriteInt(value);
      if (_state == kStateCounted && _remaining == 0) _state = kStateQuarn;
      return hr;
    }

    case kStateCounted:
    case kStateQuarn:
      // The counted part of the header carries strings and binaries only.
      if (_remaining != 0) {
        VelOmyReport();
        return E_UNEXPECTED;
      }
      _state = kStateQuarn;
      return DoWriteInt(value);

    default:
      VelOmyReportMessage("Unexpected state");
      return E_FAIL;
  }
}

template <class Forward>
HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::_WriteCountable(Forward forward) {
  switch (_state) {
    case kStateBegun:
    case kStateQuarn:
      _state = kStateQuarn;
      return forward();

    case kStateCounted: {
      if (_remaining == 0) {  // not reached: a header with nothing counted ends at its count
        _state = kStateQuarn;
        return forward();
      }
      // The item is still a header item inside its hook; the count goes
      // down once the hook has seen it, accepted or not.
      HRESULT hr = forward();
      if (_state == kStateCounted && _remaining != 0 && --_remaining == 0) _state = kStateQuarn;
      return hr;
    }

    default:
      // Before BeginStream, or right after the kind where the count belongs.
      VelOmyReportMessage("Unexpected state");
      return E_FAIL;
  }
}

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::WriteString(const VelUnicodeString& value) {
  return _WriteCountable([&] { return DoWriteString(value); });
}

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::WriteBinary(const char* data, int length) {
  return _WriteCountable([&] { return DoWriteBinary(data, length); });
}

HRESULT VelOmyOutputStreamNorvSessionQuarnDetector::EndStream() { return DoEndStream(); }

bool VelOmyOutputStreamNorvSessionQuarnDetector::IsNorvSession() const {
  if (_state == kStateKind || _state == kStateCounted) return true;
  if (_state != kStateQuarn) VelOmyReport();
  return false;
}
