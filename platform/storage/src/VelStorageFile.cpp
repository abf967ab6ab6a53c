// The storage file on SQLite: one row per element (parent, name, type,
// creation order, CRC-32 and bytes of a stream). This front opens the file
// once per process (VelStorageRegistry), serializes the calls of its
// handlers, and keeps the map of open streams; the work is done by the open
// path, the connection, the element table and the write-back.
#include "VelStorageFile.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "VelStorageOpen.h"
#include "VelStorageRegistry.h"
#include "VelStorageStreamOwner.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelStorageFile);

namespace {

// SQLite keeps process-wide memory statistics behind one mutex, which every
// allocation of every connection takes: threads that record into files of
// their own would wait on each other there. The storage runtime does not
// use them; they are turned off before SQLite starts (when SQLite was
// started already by someone else in the process, they stay as they are).
void TurnOffMemoryStatistics() {
  static bool done = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
  (void)done;
}

}  // namespace

VelStorageFile::VelStorageFile(std::string path, bool writable)
    : _path(path), _writable(writable), _connection(std::move(path), writable), _elements(_connection, _pending),
      _writeBack(_connection, _pending, _elements) {}

VelStorageFile::~VelStorageFile() {
  VelStorageMutexLock lock(_mutex);  // the last reference: held by no one else
  if (!_connection.Made()) return;  // the parent's connection: never touched in a child
  if (Writable() && !_pending.Empty()) _FlushPending();
  _elements.CloseBlob();
  _connection.EndRead();
  _connection.StopCheckpoints();
  if (Writable() && _opened) VelStorageOpen::MarkClosed(_connection);
  // The connection closes last, checkpointing a writer's journal.
}

std::shared_ptr<VelStorageFile> VelStorageFile::Open(const std::string& path, bool writable, bool create,
                                                    bool whole) {
  TurnOffMemoryStatistics();  // before anything starts SQLite
  VelStorageOpen::Found found;
  std::string reason;
  if (FAILED(VelStorageOpen::Reach(path, writable, create, &found, &reason))) {
    VelStorageReport(kReportFile, __LINE__, path, reason);
    return nullptr;
  }

  VelStorageRegistry& registry = VelStorageRegistry::Instance();
  std::lock_guard<std::mutex> lock(registry.Mutex());
  bool openHere = false;  // by another file of this process (a reader, for a writer)
  if (found.exists) {
    std::shared_ptr<VelStorageFile> open = registry.Find(found.info.st_dev, found.info.st_ino);
    openHere = open && open->_Connected();
    if (openHere && (open->Writable() || !writable)) {  // it serves this open
      if (whole && FAILED(open->_CheckWhole(&reason))) {
        VelStorageReport(kReportFile, __LINE__, path, reason);
        return nullptr;
      }
      return open;
    }
    if (FAILED(VelStorageOpen::CheckHeader(path, found, writable, create, &reason))) {
      VelStorageReport(kReportFile, __LINE__, path, reason);
      return nullptr;
    }
  }

  std::shared_ptr<VelStorageFile> file(new VelStorageFile(path, writable));
  if (FAILED(file->_Connect(create && writable, whole, openHere, &reason))) {
    if ((!found.exists || found.info.st_size == 0) && reason.find("limit") == std::string::npos)
      reason += VelStorageConnection::WriteLimit(path);
    file.reset();
    // A file this open made and could not make a storage is not left behind.
    if (!found.exists) VelStorageOpen::Discard(path);
    VelStorageReport(kReportFile, __LINE__, path, reason);
    return nullptr;
  }
  struct stat made;
  if (::stat(path.c_str(), &made) == 0) registry.Add(made.st_dev, made.st_ino, file);
  return file;
}

HRESULT VelStorageFile::_Connect(bool create, bool whole, bool openHere, std::string* reason) {
  VelStorageMutexLock lock(_mutex);
  HRESULT hr = VelStorageOpen::Connect(_connection, _elements, create, whole, openHere, &_version, reason);
  _opened = SUCCEEDED(hr);
  return hr;
}

bool VelStorageFile::_Connected() {
  VelStorageMutexLock lock(_mutex);
  return _connection.Made();
}

HRESULT VelStorageFile::_CheckWhole(std::string* reason) {
  VelStorageMutexLock lock(_mutex);
  if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;
  return VelStorageOpen::CheckWhole(_connection, reason);
}

HRESULT VelStorageFile::Find(int64_t parent, const std::string& name, Element* element) {
  VelStorageMutexLock lock(_mutex);
  if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;
  return _Find(parent, name, element);
}

HRESULT VelStorageFile::_Find(int64_t parent, const std::string& name, Element* element) {
  HRESULT hr = _elements.Find(parent, name, element);
  _Settle();
  return hr;
}

HRESULT VelStorageFile::Make(int64_t parent, const std::string& name, uint32_t type, Element* element) {
  VelStorageMutexLock lock(_mutex);
  if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;
  if (!Writable()) {
    VelStorageReport(kReportFile, __LINE__, Path(), "is open for reading only; \"" + name + "\" cannot be made");
    return E_ACCESSDENIED;
  }
  return _elements.Make(parent, name, type, element);
}

HRESULT VelStorageFile::FindOrMake(int64_t parent, const std::string& name, uint32_t type, bool make,
                                   Element* element, bool* made) {
  VelStorageMutexLock lock(_mutex);
  *made = false;
  if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;
  if (!make || !Writable()) return _Find(parent, name, element);
  if (type == STGTY_STREAM) {
    // A new stream gets its row with its first write-back; the lookup's
    // transaction is kept for it.
    HRESULT found = _elements.Find(parent, name, element);
    if (found == S_FALSE && FAILED(_elements.ConfirmNames())) found = E_FAIL;
    if (found != S_FALSE) {
      _Settle();
      return found;
    }
    element->id = _pending.Add(parent, name);
    element->type = STGTY_STREAM;
    element->name = name;
    element->size = 0;
    *made = true;
    return S_OK;
  }
  if (!_pending.Empty()) {
    HRESULT flushed = _FlushPending();
    if (FAILED(flushed)) return flushed;
  }
  // One write transaction: the element cannot be made twice, and the
  // file's locks are taken once.
  HRESULT hr = _connection.BeginWrite(VEL_STORAGE_HERE);
  if (FAILED(hr)) return hr;
  hr = _elements.Find(parent, name, element);
  if (hr == S_FALSE && SUCCEEDED(hr = _elements.ConfirmNames())) {
    hr = _elements.Make(parent, name, type, element);
    *made = SUCCEEDED(hr);
  }
  if (SUCCEEDED(hr)) {
    hr = _connection.Commit(VEL_STORAGE_HERE);
    if (FAILED(hr)) *made = false;
  }
  if (FAILED(hr)) _connection.Rollback();
  return hr;
}

HRESULT VelStorageFile::Next(int64_t parent, int64_t after, Element* element) {
  VelStorageMutexLock lock(_mutex);
  if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;
  if (!_pending.Empty() && Writable()) {
    HRESULT flushed = _FlushPending();  // the enumeration shows every element made
    if (FAILED(flushed)) return flushed;
  }
  return _elements.Next(parent, after, element);
}

std::shared_ptr<VelStream> VelStorageFile::OpenStream(int64_t parent, int64_t id, const std::string& name, bool writable,
                                                      bool fresh) {
  VelStorageMutexLock lock(_mutex);
  if (!_connection.Usable(VEL_STORAGE_HERE)) return nullptr;
  id = _pending.RowId(id);
  if (id < 0 && _pending.IndexOf(id, 0) == _pending.Size()) {
    // Neither waiting for its row nor known by it any more (its stream was
    // let go since this caller looked it up): found again by its name.
    Element element;
    const HRESULT hr = _Find(parent, name, &element);
    if (hr != S_OK || element.type != STGTY_STREAM) {
      if (SUCCEEDED(hr)) VelStorageReport(kReportFile, __LINE__, Path(), "damaged (stream \"" + name + "\" vanished)");
      return nullptr;
    }
    id = element.id;
  }
  auto found = _streams.find(id);
  if (found != _streams.end()) {
    if (std::shared_ptr<VelStream> open = found->second.lock()) {
      if (writable && Writable()) open->_SetReadOnly(false);
      return open;
    }
  }

  // A stream still waiting for its row (made by another caller, not yet
  // open) starts empty, as its maker's would.
  if (id < 0) fresh = true;
  std::unique_ptr<VelStream> stream(new VelStream());
  if (!fresh && !_elements.Load(parent, id, name, &stream->MutableBytes())) return nullptr;
  stream->_SetClean();
  if (fresh) stream->MutableBytes();  // its release makes its row, even when nothing is written
  stream->_SetReadOnly(!(writable && Writable()));

  // The last reference writes the bytes back, then lets the file go.
  auto* owner = new VelStorageStreamOwner(shared_from_this(), parent, id, name);
  stream->_SetOwner(owner);
  std::shared_ptr<VelStream> shared(stream.release(), [owner](VelStream* last) {
    last->Commit();
    owner->file->_ForgetStream(owner->key, owner->id);
    delete last;
    delete owner;
  });
  _streams[id] = shared;
  return shared;
}

void VelStorageFile::_ForgetStream(int64_t key, int64_t id) {
  VelStorageMutexLock lock(_mutex);
  id = _pending.RowId(id);
  if (key < 0 && id >= 0) _pending.Drop(key);
  auto found = _streams.find(id);
  if (found != _streams.end() && found->second.expired()) _streams.erase(found);
  // A new stream whose bytes never reached the file (its last write-back
  // failed, and was reported) gets no row later: the write-back of another
  // stream would make it, empty, and a reader would take that for a
  // stream that was stored.
  if (id < 0) _pending.Forget(id);
  _Settle();  // the lookup's transaction was kept for it
}

void VelStorageFile::_Settle() {
  if (_pending.Empty() && !_connection.Immutable()) _connection.EndRead();
}

HRESULT VelStorageFile::WriteBack(int64_t parent, int64_t* id, const std::string& name,
                                  const std::vector<char>& bytes) {
  WriteBackItem item{parent, id, &name, &bytes};
  return WriteBackTogether(&item, 1);
}

HRESULT VelStorageFile::WriteBackTogether(const WriteBackItem* items, size_t count) {
  {
    VelStorageMutexLock lock(_mutex);
    if (!_connection.Usable(VEL_STORAGE_HERE)) return E_UNEXPECTED;  // a forked child never joins the parent's line
  }
  if (!Writable()) {
    VelStorageReport(kReportFile, __LINE__, Path(), "is open for reading only; its streams are not written");
    return E_ACCESSDENIED;
  }
  // Not under the file's lock: the line's leader takes it in WriteBatch.
  return _commits.Submit(items, count, this);
}

void VelStorageFile::WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count) {
  VelStorageMutexLock lock(_mutex);
  VelStorageWriteBack::Made made;
  _writeBack.WriteBatch(requests, count, &made);
  _Rekey(made);
}

HRESULT VelStorageFile::_FlushPending() {
  VelStorageWriteBack::Made made;
  HRESULT hr = _writeBack.FlushPending(&made);
  _Rekey(made);
  return hr;
}

void VelStorageFile::_Rekey(const VelStorageWriteBack::Made& made) {
  for (const auto& m : made) {
    auto open = _streams.find(m.first);
    if (open != _streams.end()) {
      _streams[m.second] = open->second;
      _streams.erase(open);
    }
  }
}
