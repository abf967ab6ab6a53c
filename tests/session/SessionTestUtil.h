// Helpers of the session tests: owning references, whole streams of a
// storage written and read, a manager derived from the session record
// manager base as a recording library would derive it, and a reader of a
// recording in a child process.
#ifndef SessionTestUtil_h
#define SessionTestUtil_h

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "VelInChild.h"
#include "VelOmySessionRecordManagerAdapter.h"
#include "VelOmyStorageHandler.h"
#include "VelReleaseRef.h"

using HandlerRef = std::unique_ptr<VelOmyStorageHandler, VelReleaseRef>;
using StreamRef = std::unique_ptr<VelOmyStreamHandler, VelReleaseRef>;

// Writes `bytes` as the stream `name` of `storage` and releases it (which
// writes it back).
inline bool PutStream(VelOmyStorageHandler* storage, const std::string& name,
                      const std::string& bytes) {
  if (!storage) return false;
  StreamRef s(storage->OpenStream(name, VEL_STG_READWRITE));
  if (!s) return false;
  return SUCCEEDED(s->GetStream()->Write(bytes.data(), uint32_t(bytes.size()), nullptr));
}

// The whole stream `name` of `storage`; "<none>" when it cannot be opened.
inline std::string GetStream(VelOmyStorageHandler* storage, const std::string& name) {
  if (!storage) return "<none>";
  StreamRef s(storage->OpenStream(name, VEL_STG_READ));
  if (!s) return "<none>";
  std::string bytes(size_t(s->GetStream()->Size()), '\0');
  s->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  uint32_t read = 0;
  s->Read(bytes.data(), uint32_t(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

// The stream `name` of the sub-storage `storage` of the record data at
// `path`, read on a handler of its own (read only).
inline std::string ReadRecorded(const std::string& path, const std::string& storage,
                                const std::string& name) {
  HandlerRef root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  if (!root->GetStorage()) return "<no file>";
  HandlerRef sub(root->OpenStorage(storage, VEL_STG_READ, 1));
  if (!sub) return "<no storage>";
  return GetStream(sub.get(), name);
}

// ReadRecorded in a child process, on a connection of its own; "<fail>"
// when the child could not read.
inline std::string ChildReadsRecorded(const std::string& path, const std::string& storage,
                                      const std::string& name) {
  return VelInChild([&](std::string& bytes) {
    bytes = ReadRecorded(path, storage, name);
    return true;
  });
}

// A manager of the kind a recording library derives: it records, counts the
// calls of the hook and answers them with a chosen result.
class TestRecordManager : public VelOmySessionRecordManagerAdapter {
 public:
  TestRecordManager() = default;
  TestRecordManager(const TestRecordManager& other) = default;

  RecordMode GetRecordMode() override { return Recording; }

  using VelOmySessionRecordManagerAdapter::_IsADirectory;
  using VelOmySessionRecordManagerAdapter::_OpenRecordStorage;

  int hookCalls = 0;
  std::string hookPath;
  HRESULT hookResult = S_OK;

 protected:
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString& path) override {
    ++hookCalls;
    hookPath = path.GetUTF8();
    return hookResult;
  }
};

using ManagerRef = std::unique_ptr<TestRecordManager, VelReleaseRef>;

#endif
