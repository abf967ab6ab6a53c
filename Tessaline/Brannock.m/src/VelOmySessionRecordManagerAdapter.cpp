// The session record manager base: the record data path, the record storage
// and its three sub-storages, the cache folder.
#include "VelOmySessionRecordManagerAdapter.h"

#include "OmyDirectoryEntry.h"
#include "VelFiles.h"
#include "VelOmyReport.h"

// Gives a recording session its storages, which are all reached through the one file at the record
// data path. That path has to be set first: without it the storage calls answer null and the cache
// path call fails. The record storage is opened at first need and kept, and so is the vault inside
// it, while the message and local save storages are asked for anew at each call. A handler given
// out carries a reference that the caller must release.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmySessionRecordManagerAdapter);

VelImplementClass(VelOmySessionRecordManagerAdapter, 1, VelIOmySessionRecordManager::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmySessionRecordManagerAdapter))

namespace {
// A static inside a function is built at the first call, so the name does not depend on the order
// in which the globals of different source files are built.
const VelUnicodeString& MessagesName() {
  static const VelUnicodeString name("Messages");
  return name;
}
const VelUnicodeString& LocalSaveName() {
  static const VelUnicodeString name("LocalSave");
  return name;
}
const VelUnicodeString& LocalVaultName() {
  static const VelUnicodeString name("LocalVault");
  return name;
}

// Closes the storage a kept handler holds and lets the handler go. Handlers
// given out keep the storage object alive, and every later use of it
// answers a failure with a report.
void CloseKept(VelOmyStorageHandler*& handler) {
  // Lets the destructor pass members that were never opened.
  if (!handler) return;
  // The storage is closed before the Release, which may destroy the handler.
  if (VelStorage* storage = handler->GetStorage()) storage->Close(0);
  handler->Release();
  handler = nullptr;
}
}  // namespace

VelOmySessionRecordManagerAdapter::VelOmySessionRecordManagerAdapter()
    : _RecordStorage(nullptr), _LocalVaultStorage(nullptr) {}

// Only the path is copied. The kept handlers start out null because each manager closes what it
// keeps: a shared storage would be closed under the manager that still uses it.
VelOmySessionRecordManagerAdapter::VelOmySessionRecordManagerAdapter(
    const VelOmySessionRecordManagerAdapter& other)
    : VelIOmySessionRecordManager(),
      _RecordStorage(nullptr),
      _LocalVaultStorage(nullptr),
      _PathToRecordData(other._PathToRecordData) {}

VelOmySessionRecordManagerAdapter& VelOmySessionRecordManagerAdapter::operator=(
    const VelOmySessionRecordManagerAdapter& other) {
  if (this != &other) _PathToRecordData = other._PathToRecordData;
  return *this;
}

VelOmySessionRecordManagerAdapter::~VelOmySessionRecordManagerAdapter() {
  // The vault was opened through the record storage, so it is closed before it.
  CloseKept(_LocalVaultStorage);
  CloseKept(_RecordStorage);
}

HRESULT VelOmySessionRecordManagerAdapter::SetPathToRecordData(const char* path) {
  // A null or refused path returns before the member is touched, so the earlier path stays in
  // force.
  if (!path || VelFileAccess(VelUnicodeString(path), 2) != 0) return E_INVALIDARG;
  _PathToRecordData = VelUnicodeString(path);
  return _OnPathToRecordDataSet(_PathToRecordData);
}

HRESULT VelOmySessionRecordManagerAdapter::GetPathToCache(VelUnicodeString& path) {
  if (_PathToRecordData.IsEmpty()) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  OmyDirectoryEntry folder;
  const HRESULT hr = OmyDirectoryEntry(_PathToRecordData).GetContainigDirectory(folder);
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  // The cache lies beside the record data: a record path of /a/b gives /a/Cache.
  path = OmyDirectoryEntry(folder, "Cache").GetPath();
  return S_OK;
}

VelOmyStorageHandler* VelOmySessionRecordManagerAdapter::_OpenRecordStorage() {
  if (_RecordStorage) {
    _RecordStorage->AddRef();
    return _RecordStorage;
  }
  if (_PathToRecordData.IsEmpty()) return nullptr;
  VelOmyStorageHandler* handler = new VelOmyStorageHandler(_PathToRecordData, VEL_STG_RECORD_DATA, 0);
  // A file that could not be opened leaves nothing kept: the next call tries again.
  if (handler->GetStorage()) {
    // The reference from creation goes to the caller, and this second one belongs to the member.
    // After a failed open the caller still gets a handler, not null, but its GetStorage gives
    // null.
    handler->AddRef();
    _RecordStorage = handler;
  }
  return handler;
}

VelOmyStorageHandler* VelOmySessionRecordManagerAdapter::_OpenSubStorage(const VelUnicodeString& name,
                                                                         unsigned long mode,
                                                                         unsigned char handlerCloses) {
  VelOmyStorageHandler* record = _OpenRecordStorage();
  if (!record) return nullptr;
  VelOmyStorageHandler* storage = record->OpenStorage(name, mode, handlerCloses);
  record->Release();
  return storage;
}

VelOmyStorageHandler* VelOmySessionRecordManagerAdapter::OpenMessageStorage() {
  return _OpenSubStorage(MessagesName(), VEL_STG_READWRITE, 1);
}

VelOmyStorageHandler* VelOmySessionRecordManagerAdapter::OpenLocalSaveStorage(unsigned long mode) {
  return _OpenSubStorage(LocalSaveName(), mode, 1);
}

VelOmyStorageHandler* VelOmySessionRecordManagerAdapter::OpenLocalVaultStorage(unsigned long mode) {
  // The mode counts only for the call that opens the vault. Later calls get the kept handler,
  // whatever mode they ask for.
  if (_LocalVaultStorage) {
    _LocalVaultStorage->AddRef();
    return _LocalVaultStorage;
  }
  // Passes 0 for handlerCloses, unlike the other two sub-storages, because this handler is kept
  // and CloseKept closes its storage explicitly.
  VelOmyStorageHandler* vault = _OpenSubStorage(LocalVaultName(), mode, 0);
  if (!vault) {
    VelOmyReport();
    return nullptr;
  }
  vault->AddRef();
  _LocalVaultStorage = vault;
  return vault;
}

unsigned char VelOmySessionRecordManagerAdapter::_IsADirectory(const char* path) {
  VelFileInfo info{};
  if (!path || FAILED(VelGetFileInfo(VelUnicodeString(path), &info))) {
    VelOmyReportMessage("Unable to retrieve file infos from the given path");
    return 0;
  }
  // The top four bits of the mode give the file type, the rest are permissions and flags. A mode
  // of 0x41ED masks to 0x4000, a directory, and gives 1; 0x81A4 masks to 0x8000, a regular file,
  // and gives 0.
  return (info.mode & 0xF000) == 0x4000 ? 1 : 0;
}
