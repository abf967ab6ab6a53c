// Storages of a storage file: sub-storages and streams by name, and the
// enumeration of the elements in the order they were made.
#include "VelSqlStorage.h"

#include "VelStorageReport.h"
#include "VelUnicodeString.h"

// Gives access to one storage's children, found or made in the shared VelStorageFile under this
// storage's id. Every operation but Close first refuses a closed storage, and those taking a name
// also check it. Sub-storages share the same file pointer, so closing the parent does not close
// them. Enumeration keeps its place in the object, so all callers of one storage advance the same
// position.
static const char kReportFile[] = VEL_STORAGE_SOURCE(VelSqlStorage);

namespace {
// Names are kept as given (any bytes but zero), up to this length.
constexpr size_t kMaxNameBytes = 4096;
}  // namespace

VelSqlStorage::VelSqlStorage(std::shared_ptr<VelStorageFile> file, int64_t id, std::string name, bool writable)
    : _file(std::move(file)), _id(id), _name(std::move(name)), _writable(writable) {}

// The caller passes its own line, so the report points at the operation that was misused.
bool VelSqlStorage::_CheckUse(const std::string& name, int line) {
  if (_closed) {
    VelStorageReport(kReportFile, line, _file->Path(), "storage \"" + _name + "\" is used after Close");
    return false;
  }
  if (name.empty() || name.size() > kMaxNameBytes || name.find('\0') != std::string::npos) {
    VelStorageReport(kReportFile, line, _file->Path(), "an element name must be 1 to 4096 bytes without zero");
    return false;
  }
  return true;
}

int VelSqlStorage::EnumElements(STATSTG& element, int restart) {
  if (_closed) {
    VelStorageReport(kReportFile, __LINE__, _file->Path(), "storage \"" + _name + "\" is used after Close");
    return int(E_UNEXPECTED);
  }
  // Position 0 starts before the first element. With ids 5 and 9, successive calls give 5, then 9,
  // then return 1; the end leaves the position at 9.
  if (restart) _position = 0;
  VelStorageFile::Element found;
  HRESULT hr = _file->Next(_id, _position, &found);
  if (hr == S_FALSE) return 1;
  // Failure codes are negative, so they stay distinct from 0 (element found) and 1 (end).
  if (hr != S_OK) return int(FAILED(hr) ? hr : E_UNEXPECTED);  // reported: never taken for the end
  _position = found.id;
  element.name = VelUnicodeString(found.name).ConvertToChar16();
  element.type = found.type;
  element.cbSize = found.type == STGTY_STREAM ? found.size : 0;
  return 0;
}

HRESULT VelSqlStorage::Close(int /*flag*/) {
  if (_closed) return S_FALSE;
  // Set before Drop, which may delete this object; no member may be touched afterwards. A second
  // Close returns above, so the open reference is dropped once.
  _closed = true;
  Drop();  // the open reference; handlers still holding one keep the object
  return S_OK;
}

VelSqlStorage* VelSqlStorage::OpenStorage(const std::string& name, bool writable) {
  if (!_CheckUse(name, __LINE__)) return nullptr;
  // A child never gains write access its parent lacks.
  bool write = writable && _writable;
  VelStorageFile::Element element;
  bool made = false;
  HRESULT hr = _file->FindOrMake(_id, name, STGTY_STORAGE, write, &element, &made);
  if (hr != S_OK) return nullptr;
  if (element.type != STGTY_STORAGE) {
    VelStorageReport(kReportFile, __LINE__, _file->Path(), "\"" + name + "\" is a stream, not a storage");
    return nullptr;
  }
  return new VelSqlStorage(_file, element.id, name, write);
}

std::shared_ptr<VelStream> VelSqlStorage::OpenStream(const std::string& name, bool writable) {
  if (!_CheckUse(name, __LINE__)) return nullptr;
  bool write = writable && _writable;
  VelStorageFile::Element element;
  bool fresh = false;
  HRESULT hr = _file->FindOrMake(_id, name, STGTY_STREAM, write, &element, &fresh);
  if (hr != S_OK) return nullptr;
  if (element.type != STGTY_STREAM) {
    VelStorageReport(kReportFile, __LINE__, _file->Path(), "\"" + name + "\" is a storage, not a stream");
    return nullptr;
  }
  return _file->OpenStream(_id, element.id, name, write, fresh);
}

HRESULT VelSqlStorage::HasStream(const std::string& name) {
  if (!_CheckUse(name, __LINE__)) return E_UNEXPECTED;
  VelStorageFile::Element element;
  HRESULT hr = _file->Find(_id, name, &element);
  if (hr != S_OK) return hr;
  // A sub-storage of this name also answers S_FALSE, though OpenStream would then fail.
  return element.type == STGTY_STREAM ? S_OK : S_FALSE;
}
