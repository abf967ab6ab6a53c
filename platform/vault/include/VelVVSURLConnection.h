// A connection to one document of a vault: the URL it was opened for and
// the lock-bytes object through which the document's bytes are read and
// written. The connection holds its own reference on the lock bytes.
#ifndef VelVVSURLConnection_h
#define VelVVSURLConnection_h

#include <cstdint>
#include <string>

#include "VelILockBytes2.h"
#include "VelResult.h"
#include "VelVVSExport.h"
#include "VelVVSUrl.h"

class VEL_VAULT_API VelVVSURLConnection {
 public:
  VelVVSURLConnection() = default;
  ~VelVVSURLConnection();
  VelVVSURLConnection(const VelVVSURLConnection&) = delete;
  VelVVSURLConnection& operator=(const VelVVSURLConnection&) = delete;

  // Binds the connection to `url` and `lockBytes` (a reference is taken; a
  // previous binding is let go). E_INVALIDARG for null lock bytes, and the
  // connection unchanged.
  HRESULT InitWith(const VelVVSUrl& url, VelILockBytes2* lockBytes);
  // The lock bytes with one reference for the caller, or null before InitWith.
  VelILockBytes2* GetILockBytes2() const;
  // The URL the connection is bound to (empty before OpenConnection).
  const VelVVSUrl& GetUrl() const { return _url; }
  // True while the connection holds the document's bytes.
  bool IsOpen() const { return _lockBytes != nullptr; }

  // Reads up to `size` bytes at `offset` of the document: S_OK, or S_FALSE
  // when its end came first. E_UNEXPECTED before InitWith.
  HRESULT ReadAt(uint64_t offset, void* buffer, uint32_t size, uint32_t* read) const;
  // The whole document in `bytes` (left unchanged on failure).
  HRESULT ReadAll(std::string& bytes) const;

 private:
  VelVVSUrl _url;
  VelILockBytes2* _lockBytes = nullptr;
};

#endif
