// Lock bytes over a storage stream: offset reads and writes on the shared
// stream, its size, and its write-back.
#include "VelOmyStreamLockBytesHandler.h"

#include "VelReport.h"
#include "VelStorageReport.h"

// Gives offset-based access to one named stream of a storage. The stream is opened on first use,
// for reading or for writing as the call needs, and stays open until Detach. Reads and writes are
// a seek followed by a transfer on the same stream, so they move its position. Changes are
// committed by Flush, by Detach or by the destructor, which calls Detach.
static const char kReportFile[] = VEL_STORAGE_SOURCE(VelOmyStreamLockBytesHandler);

VelImplementInterface(VelILockBytes2, VelMakeIID(0x56656c53, 0x746f7200, 0x4c6f636b, 0x42797432), VelBaseUnknown)

VelOmyStreamLockBytesHandler::VelOmyStreamLockBytesHandler(VelOmyStorageHandler* storage,
                                                           const VelUnicodeString& name)
    : _storage(storage), _name(name) {
  if (_storage) _storage->AddRef();
}

VelOmyStreamLockBytesHandler::~VelOmyStreamLockBytesHandler() {
  // Detach comes first, so the stream is committed and let go while the storage is still
  // referenced. A failed commit is not reported here; call Detach or Flush beforehand to learn of
  // it.
  Detach(0);
  if (_storage) _storage->Release();
}

HRESULT VelOmyStreamLockBytesHandler::QueryInterface(const VelIID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == VelILockBytes2::ClassId() || iid == VelBaseUnknown::ClassId()) {
    AddRef();
    *out = static_cast<VelILockBytes2*>(this);
    return S_OK;
  }
  return VelILockBytes2::QueryInterface(iid, out);
}

HRESULT VelOmyStreamLockBytesHandler::_Open(bool write) {
  // A writable stream serves reads too, so only a first use or a step from reading to writing goes
  // on to open.
  if (_stream && (_writable || !write)) return S_OK;
  if (!_storage || !_storage->GetStorage()) {
    __OmyAssertionFailed(kReportFile, __LINE__, "lock bytes without a storage");
    return E_UNEXPECTED;
  }
  // Reading a stream that does not exist fails here, before any attempt to open it.
  if (!write && !_storage->HasStream(_name)) return E_FAIL;
  VelOmyStreamHandler* stream = _storage->OpenStream(_name, write ? VEL_STG_READWRITE : VEL_STG_READ);
  if (!stream) return E_FAIL;
  // The read-only handler is released only once the writable one is open, so a failed upgrade
  // leaves reading possible.
  if (_stream) _stream->Release();
  _stream = stream;
  _writable = write;
  return S_OK;
}

HRESULT VelOmyStreamLockBytesHandler::ReadAt(uint64_t offset, void* buffer, uint32_t size, uint32_t* read) {
  if (read) *read = 0;
  if (size && !buffer) return E_INVALIDARG;
  HRESULT hr = _Open(false);
  if (FAILED(hr)) return hr;
  VelStream* s = _stream->GetStream();
  // Seek takes a signed offset; a larger value would turn negative in the cast.
  if (offset > INT64_MAX) return E_INVALIDARG;
  hr = s->Seek(int64_t(offset), VEL_STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return s->Read(buffer, size, read);
}

HRESULT VelOmyStreamLockBytesHandler::WriteAt(uint64_t offset, const void* data, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (size && !data) return E_INVALIDARG;
  // The limit is 2^40 bytes, checked before _Open so that a refused offset does not open the
  // stream for writing.
  if (offset > (uint64_t(1) << 40)) return E_INVALIDARG;  // a stream is held in memory
  HRESULT hr = _Open(true);
  if (FAILED(hr)) return hr;
  VelStream* s = _stream->GetStream();
  hr = s->Seek(int64_t(offset), VEL_STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return s->Write(data, size, written);
}

HRESULT VelOmyStreamLockBytesHandler::Flush() {
  // With no stream open there is nothing to commit, which counts as success.
  if (!_stream) return S_OK;
  return _stream->GetStream()->Commit();
}

HRESULT VelOmyStreamLockBytesHandler::SetSize(uint64_t size) {
  if (size > (uint64_t(1) << 40)) return E_INVALIDARG;
  HRESULT hr = _Open(true);
  if (FAILED(hr)) return hr;
  return _stream->GetStream()->SetSize(size);
}

HRESULT VelOmyStreamLockBytesHandler::LockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }
HRESULT VelOmyStreamLockBytesHandler::UnlockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }

HRESULT VelOmyStreamLockBytesHandler::Stat(STATSTG* stat, uint32_t flag) {
  if (!stat) return E_INVALIDARG;
  // Asking for the size opens the stream for reading if needed, so a missing stream makes Stat
  // fail.
  HRESULT hr = _Open(false);
  if (FAILED(hr)) return hr;
  stat->type = STGTY_STREAM;
  stat->cbSize = _stream->GetStream()->Size();
  stat->name = (flag & VEL_STATFLAG_NONAME) ? std::u16string() : _name.ConvertToChar16();
  return S_OK;
}

// The arguments are ignored; attaching just opens the stream for reading, and a later write
// upgrades it.
HRESULT VelOmyStreamLockBytesHandler::Attach(uint32_t, uint32_t, uint32_t, uint32_t) { return _Open(false); }

HRESULT VelOmyStreamLockBytesHandler::Detach(uint32_t) {
  if (!_stream) return S_OK;
  // The commit's result is saved and returned, but the stream is let go even when it failed. A
  // later call opens it afresh.
  HRESULT hr = _stream->GetStream()->Commit();
  _stream->Release();
  _stream = nullptr;
  _writable = false;
  return hr;
}
