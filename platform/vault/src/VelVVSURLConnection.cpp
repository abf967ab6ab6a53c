// Connections to vault documents over lock bytes.
#include "VelVVSURLConnection.h"

#include <algorithm>

namespace {
// Whole-document reads go in pieces of this many bytes.
constexpr uint32_t kReadPiece = 64 * 1024;
// The largest single read: a bigger document is read in pieces of this size.
constexpr uint64_t kLargestPiece = uint64_t(1) << 30;
}  // namespace

VelVVSURLConnection::~VelVVSURLConnection() {
  if (_lockBytes) _lockBytes->Release();
}

HRESULT VelVVSURLConnection::InitWith(const VelVVSUrl& url, VelILockBytes2* lockBytes) {
  if (!lockBytes) return E_INVALIDARG;
  lockBytes->AddRef();
  if (_lockBytes) _lockBytes->Release();
  _lockBytes = lockBytes;
  _url = url;
  return S_OK;
}

VelILockBytes2* VelVVSURLConnection::GetILockBytes2() const {
  if (_lockBytes) _lockBytes->AddRef();
  return _lockBytes;
}

HRESULT VelVVSURLConnection::ReadAt(uint64_t offset, void* buffer, uint32_t size,
                                    uint32_t* read) const {
  if (read) *read = 0;
  if (!_lockBytes) return E_UNEXPECTED;
  return _lockBytes->ReadAt(offset, buffer, size, read);
}

HRESULT VelVVSURLConnection::ReadAll(std::string& bytes) const {
  if (!_lockBytes) return E_UNEXPECTED;
  // The size the document has now lets one read take it all (one byte more
  // sees its end); the loop still ends only at the end the reads find.
  uint32_t piece = kReadPiece;
  STATSTG stat;
  if (SUCCEEDED(_lockBytes->Stat(&stat, VEL_STATFLAG_NONAME)))
    piece = uint32_t(std::max<uint64_t>(piece, std::min(stat.cbSize + 1, kLargestPiece)));
  std::string all;
  for (;;) {
    const size_t before = all.size();
    all.resize(before + piece);
    uint32_t read = 0;
    HRESULT hr = _lockBytes->ReadAt(before, all.data() + before, piece, &read);
    if (FAILED(hr)) return hr;
    // A reader never trusts a count larger than what it asked for.
    if (read > piece) return E_FAIL;
    all.resize(before + read);
    if (hr == S_FALSE || read == 0) break;
  }
  bytes.swap(all);
  return S_OK;
}
