// Helpers of the storage tests: owning references on handlers, whole-stream
// reads and writes, enumeration, and a reader in a child process.
#ifndef StorageTestUtil_h
#define StorageTestUtil_h

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelInChild.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"

using HandlerRef = VelRef<VelOmyStorageHandler>;
using StreamRef = VelRef<VelOmyStreamHandler>;

// Writes `bytes` as the whole stream `name` and releases it.
inline bool WriteStream(VelOmyStorageHandler* storage, const std::string& name, const std::string& bytes) {
  StreamRef s(storage->OpenStream(name, 2));
  if (!s) return false;
  if (FAILED(s->GetStream()->SetSize(0))) return false;
  return SUCCEEDED(s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr));
}

// The whole stream `name`; "" when it cannot be opened.
inline std::string ReadStream(VelOmyStorageHandler* storage, const std::string& name) {
  StreamRef s(storage->OpenStream(name, 0));
  if (!s) return "";
  std::string bytes(size_t(s->GetStream()->Size()), '\0');
  s->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  uint32_t read = 0;
  s->Read(bytes.data(), uint32_t(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

inline std::vector<std::pair<std::u16string, uint32_t>> Enumerate(VelStorage* storage) {
  std::vector<std::pair<std::u16string, uint32_t>> all;
  STATSTG element;
  for (int restart = 1; storage->EnumElements(element, restart) == 0; restart = 0)
    all.emplace_back(element.name, element.type);
  return all;
}

// Reads the stream `name` of the file at `path` in a child process, on a
// connection of its own; "<fail>" when the child could not.
inline std::string ChildReads(const std::string& path, const std::string& name) {
  return VelInChild([&](std::string& bytes) {
    HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
    if (!root->GetStorage()) return false;
    bytes = ReadStream(root.get(), name);
    return true;
  });
}

#endif
