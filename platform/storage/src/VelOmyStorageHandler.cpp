// Handlers on storages: the root storage of a file opened on a path, or a
// storage already open. A handler holds a reference on its storage (and on
// its parent handler); with the closing flag it also closes the storage.
#include "VelOmyStorageHandler.h"

#include "VelReport.h"
#include "VelSqlStorage.h"
#include "VelStorageFile.h"
#include "VelStorageReport.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelOmyStorageHandler);

namespace {
bool Writes(unsigned long mode) { return (mode & (VEL_STG_WRITE | VEL_STG_READWRITE)) != 0; }
bool Creates(unsigned long mode) { return (mode & (VEL_STG_CREATE | 0x8000)) != 0; }
}  // namespace

VelOmyStorageHandler::VelOmyStorageHandler(const VelUnicodeString& path, unsigned long mode, unsigned char closes)
    : _closes(closes) {
  std::shared_ptr<VelStorageFile> file =
      VelStorageFile::Open(path.GetUTF8(), Writes(mode), Creates(mode), (mode & VEL_STG_CHECK_WHOLE) != 0);
  if (!file) return;
  auto* storage = new VelSqlStorage(file, VelStorageFile::kRootId, "/", file->Writable());
  storage->Retain();  // the handler's reference, beside the open one
  _storage = storage;
  _impl = storage;
}

VelOmyStorageHandler::VelOmyStorageHandler(VelOmyStorageHandler* parent, VelStorage* storage, unsigned char closes)
    : _parent(parent), _storage(storage), _closes(closes) {
  if (_parent) _parent->AddRef();
  if (auto* ours = dynamic_cast<VelSqlStorage*>(storage)) {
    ours->Retain();
    _impl = ours;
  }
}

VelOmyStorageHandler::~VelOmyStorageHandler() {
  if (_storage && _closes) _storage->Close(0);
  if (_impl) static_cast<VelSqlStorage*>(_impl)->Drop();
  if (_parent) _parent->Release();
}

VelOmyStorageHandler* VelOmyStorageHandler::OpenStorage(const VelUnicodeString& name, unsigned long mode,
                                                        unsigned char closes) {
  auto* storage = static_cast<VelSqlStorage*>(_impl);
  if (!storage) {
    if (_storage) __OmyAssertionFailed(kReportFile, __LINE__, "OpenStorage: not a storage of this runtime");
    return nullptr;
  }
  VelSqlStorage* child = storage->OpenStorage(name.GetUTF8(), Writes(mode));
  if (!child) return nullptr;
  // The child holds its open reference until Close; the handler adds its own.
  return new VelOmyStorageHandler(this, child, closes);
}

VelOmyStreamHandler* VelOmyStorageHandler::OpenStream(const VelUnicodeString& name, unsigned long mode) {
  auto* storage = static_cast<VelSqlStorage*>(_impl);
  if (!storage) {
    if (_storage) __OmyAssertionFailed(kReportFile, __LINE__, "OpenStream: not a storage of this runtime");
    return nullptr;
  }
  std::shared_ptr<VelStream> stream = storage->OpenStream(name.GetUTF8(), Writes(mode));
  if (!stream) return nullptr;
  return new VelOmyStreamHandler(std::move(stream));
}

unsigned char VelOmyStorageHandler::HasStream(const VelUnicodeString& name) {
  auto* storage = static_cast<VelSqlStorage*>(_impl);
  if (!storage) return 0;
  return storage->HasStream(name.GetUTF8()) == S_OK ? 1 : 0;
}
