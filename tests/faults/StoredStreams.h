// Writing and reading one stream of a storage whole, for the fault tests
// that check what a failing disk leaves behind.
#ifndef StoredStreams_h
#define StoredStreams_h

#include <string>
#include <vector>

#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"

// Makes (or opens) the stream `name` of `storage`, writes `bytes` into it and
// commits it: true when every step succeeded.
inline bool Write(VelOmyStorageHandler* storage, const std::string& name, const std::string& bytes) {
  VelRef<VelOmyStreamHandler> s(storage->OpenStream(name, 2));
  return s && SUCCEEDED(s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr)) &&
         SUCCEEDED(s->GetStream()->Commit());
}

// The bytes of the stream `name` of `storage`, or "<none>" when it cannot be opened.
inline std::string Read(VelOmyStorageHandler* storage, const std::string& name) {
  VelRef<VelOmyStreamHandler> s(storage->OpenStream(name, 0));
  if (!s) return "<none>";
  const std::vector<char>& bytes = s->GetStream()->Bytes();
  return std::string(bytes.begin(), bytes.end());
}

#endif
