// Typed items read through an input stream's own reads.
#include "VelOmyInputStreamItems.h"

namespace {

// The room of one read of a binary item's piece.
constexpr unsigned int kPiece = 64 * 1024;

}  // namespace

VelOmyInputStreamItems::VelOmyInputStreamItems(VelIComSidlInputStream* input) : _Input(input) {}

VelOmyInputStreamItems::~VelOmyInputStreamItems() = default;

HRESULT VelOmyInputStreamItems::ReadDoubleItem(double& value) {
  return _Input ? _Input->ReadDouble(value) : E_UNEXPECTED;
}

HRESULT VelOmyInputStreamItems::ReadIntItem(int& value) {
  return _Input ? _Input->ReadInt(value) : E_UNEXPECTED;
}

HRESULT VelOmyInputStreamItems::ReadStringItem(VelUnicodeString& value) {
  return _Input ? _Input->ReadString(value) : E_UNEXPECTED;
}

HRESULT VelOmyInputStreamItems::ReadBinaryItem(const char*& data, unsigned int& size) {
  data = nullptr;
  size = 0;
  if (!_Input) return E_UNEXPECTED;
  _Bytes.clear();
  HRESULT hr;
  do {
    size_t held = _Bytes.size();
    _Bytes.resize(held + kPiece);
    unsigned int got = 0;
    hr = _Input->ReadBinary(_Bytes.data() + held, kPiece, &got);
    if (FAILED(hr) || got > kPiece) {
      _Bytes.clear();
      return FAILED(hr) ? hr : E_FAIL;
    }
    _Bytes.resize(held + got);
    if (hr == S_OK && got == 0) {  // an input that gives nothing and never ends the item
      _Bytes.clear();
      return E_FAIL;
    }
  } while (hr == S_OK);
  data = _Bytes.data();
  size = unsigned(_Bytes.size());
  return S_OK;
}
