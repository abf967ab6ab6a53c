// The element table. What the open does not check, each read checks as it
// goes: the enumeration reads the table itself, in id order, and each
// lookup is checked against its row (docs/storage-open.md).
#include "VelStorageElements.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

#include "VelStorage.h"
#include "VelStorageReport.h"
#include "VelStorageRowCheck.h"
#include "VelStorageScopedStatement.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelStorageElements);

namespace {

// True when `text` is UTF-8 in form (lead bytes and their continuation
// bytes): every name the storage is given is, so a name that is not was
// damaged, and would not even name what it lists.
bool IsUtf8(const unsigned char* text, size_t size) {
  for (size_t at = 0; at < size;) {
    const unsigned char lead = text[at];
    size_t more;  // continuation bytes
    if (lead < 0x80)
      more = 0;
    else if (lead >= 0xC2 && lead <= 0xDF)
      more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
      more = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
      more = 3;
    else
      return false;
    if (lead == 0 || more >= size - at) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((text[at + k] & 0xC0) != 0x80) return false;
    at += more + 1;
  }
  return true;
}

uint32_t RowCheck(int64_t parent, const std::string& name, const void* data, size_t size) {
  return VelStorageRowCheck(parent, name.data(), name.size(), data, size);
}

}  // namespace

HRESULT VelStorageElements::ReadRow(sqlite3_stmt* s, VelStorageElement* element) {
  const std::string& path = _connection.Path();
  if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_type(s, 1) != SQLITE_INTEGER ||
      sqlite3_column_type(s, 2) != SQLITE_TEXT) {
    VelStorageReport(kReportFile, __LINE__, path, "damaged (an element row of the wrong types)");
    return E_FAIL;
  }
  int64_t type = sqlite3_column_int64(s, 1);
  if (type != STGTY_STREAM && type != STGTY_STORAGE) {
    VelStorageReport(kReportFile, __LINE__, path, "damaged (an element of unknown type)");
    return E_FAIL;
  }
  if (type == STGTY_STORAGE && sqlite3_column_int64(s, 3) != 0) {
    VelStorageReport(kReportFile, __LINE__, path, "damaged (a storage with bytes)");
    return E_FAIL;
  }
  const unsigned char* name = sqlite3_column_text(s, 2);
  if (!IsUtf8(name, size_t(sqlite3_column_bytes(s, 2)))) {
    VelStorageReport(kReportFile, __LINE__, path, "damaged (an element name that is not UTF-8)");
    return E_FAIL;
  }
  element->id = sqlite3_column_int64(s, 0);
  element->type = uint32_t(type);
  element->name.assign(name ? reinterpret_cast<const char*>(name) : "", size_t(sqlite3_column_bytes(s, 2)));
  int64_t size = sqlite3_column_int64(s, 3);
  element->size = size > 0 ? uint64_t(size) : 0;
  return S_OK;
}

HRESULT VelStorageElements::Find(int64_t parent, const std::string& name, VelStorageElement* element) {
  if (const VelStoragePending::Stream* p = _pending.Find(parent, name)) {
    element->id = p->key;
    element->type = STGTY_STREAM;
    element->name = name;
    element->size = 0;
    return S_OK;
  }
  if (_hasListed && parent == _listedParent && name == _listed.name) {
    *element = _listed;
    return S_OK;
  }
  _connection.BeginRead();
  HRESULT hr;
  {
    VelStorageScopedStatement s(_connection.Statements().find);
    s.BindInt64(1, parent);
    s.BindText(2, name);
    const int rc = s.Step();
    if (rc == SQLITE_ROW)
      hr = ReadRow(s.Get(), element);
    else if (rc == SQLITE_DONE)
      hr = S_FALSE;
    else
      hr = _connection.Fail(VEL_STORAGE_HERE, "cannot be read", rc);
  }
  if (hr == S_OK) hr = _Verify(parent, *element);
  return hr;
}

HRESULT VelStorageElements::Make(int64_t parent, const std::string& name, uint32_t type,
                                 VelStorageElement* element) {
  int rc;
  {
    VelStorageScopedStatement s(_connection.Statements().insert);
    s.BindInt64(1, parent);
    s.BindText(2, name);
    s.BindInt64(3, type);
    s.BindInt64(4, RowCheck(parent, name, "", 0));
    rc = s.Step();
  }
  if (rc != SQLITE_DONE) return _connection.Fail(VEL_STORAGE_HERE, "cannot make \"" + name + "\"", rc);
  element->id = sqlite3_last_insert_rowid(_connection.Db());
  element->type = type;
  element->name = name;
  element->size = 0;
  return S_OK;
}

HRESULT VelStorageElements::Next(int64_t parent, int64_t after, VelStorageElement* element) {
  // The table itself, in id order from the element listed last: ids are
  // given one after another and never taken back, so every row from there
  // on is seen, and a row lost, moved or put under something that is not an
  // earlier storage is a failure, never a shorter listing. Rows of other
  // storages are passed over (a storage's elements mostly follow each
  // other, so a step reads few of them).
  // An element is made after its storage: the scan starts there at the earliest.
  if (after < parent) after = parent;
  int64_t expected = after + 1;
  HRESULT hr = S_FALSE;
  const char* damage = nullptr;
  int rc;
  {
    VelStorageScopedStatement s(_connection.Statements().scan);
    s.BindInt64(1, after);
    while ((rc = s.Step()) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(s.Get(), 0);
      const int64_t under = sqlite3_column_int64(s.Get(), 4);
      if (sqlite3_column_type(s.Get(), 4) != SQLITE_INTEGER) {
        damage = "damaged (an element row of the wrong types)";
      } else if (id != expected) {
        damage = id < expected ? "damaged (the elements are out of order)" : "damaged (an element row is missing)";
      } else if (under < 0 || under >= id) {
        damage = "damaged (an element is not under an earlier storage)";
      } else if (under == parent) {
        hr = ReadRow(s.Get(), element);
        break;
      } else {
        HRESULT storage = _IsStorage(under);
        if (FAILED(storage)) {
          hr = storage;
          break;
        }
        if (storage == S_FALSE) damage = "damaged (an element is under a stream)";
      }
      if (damage) break;
      ++expected;
    }
    if (!damage && rc != SQLITE_ROW && rc != SQLITE_DONE) hr = _connection.Fail(VEL_STORAGE_HERE, "cannot be read", rc);
  }
  // A file that cannot change since its last writer closed it ends where
  // that writer left it.
  if (!damage && rc == SQLITE_DONE && _lastId >= 0 && expected - 1 != _lastId)
    damage = "damaged (element rows are missing at the end)";
  if (damage) {
    VelStorageReport(kReportFile, __LINE__, _connection.Path(), damage);
    hr = E_FAIL;
  }
  _hasListed = hr == S_OK && _connection.Immutable();
  if (_hasListed) {
    _listedParent = parent;
    _listed = *element;
  }
  return hr;
}

HRESULT VelStorageElements::_IsStorage(int64_t id) {
  if (id == kRootId) return S_OK;
  if (_storageIds.count(id)) return S_OK;
  int rc;
  bool storage;
  {
    VelStorageScopedStatement s(_connection.Statements().verify);
    s.BindInt64(1, id);
    rc = s.Step();
    storage = rc == SQLITE_ROW && sqlite3_column_type(s.Get(), 2) == SQLITE_INTEGER &&
              sqlite3_column_int64(s.Get(), 2) == STGTY_STORAGE;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _connection.Fail(VEL_STORAGE_HERE, "cannot be read", rc);
  if (!storage) return S_FALSE;
  _storageIds.insert(id);
  return S_OK;
}

HRESULT VelStorageElements::ConfirmNames() {
  if (_namesConfirmed) return S_OK;
  int rc;
  bool same = false;
  {
    VelStorageScopedStatement s(_connection.Statements().names);
    rc = s.Step();
    if (rc == SQLITE_ROW) {
      // Ids run from 1 to the largest, beside the state row's 0.
      const int64_t entries = sqlite3_column_int64(s.Get(), 0);
      const int64_t rows = sqlite3_column_int64(s.Get(), 1) + sqlite3_column_int64(s.Get(), 2);
      same = entries == rows;
    }
  }
  if (rc != SQLITE_ROW) return _connection.Fail(VEL_STORAGE_HERE, "cannot be read", rc);
  if (!same) {
    VelStorageReport(kReportFile, __LINE__, _connection.Path(), "damaged (the name index does not match its table)");
    return E_FAIL;
  }
  _namesConfirmed = true;
  return S_OK;
}

HRESULT VelStorageElements::_Verify(int64_t parent, const VelStorageElement& element) {
  int rc;
  bool same = false;
  {
    VelStorageScopedStatement s(_connection.Statements().verify);
    s.BindInt64(1, element.id);
    rc = s.Step();
    if (rc == SQLITE_ROW) {
      sqlite3_stmt* row = s.Get();
      const unsigned char* name = sqlite3_column_text(row, 1);
      same = element.id > 0 && element.id != parent && sqlite3_column_type(row, 0) == SQLITE_INTEGER &&
             sqlite3_column_int64(row, 0) == parent && sqlite3_column_int64(row, 2) == int64_t(element.type) &&
             sqlite3_column_int64(row, 3) == int64_t(element.size) &&
             name && size_t(sqlite3_column_bytes(row, 1)) == element.name.size() &&
             std::memcmp(name, element.name.data(), element.name.size()) == 0;
    }
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _connection.Fail(VEL_STORAGE_HERE, "cannot be read", rc);
  if (!same) {
    VelStorageReport(kReportFile, __LINE__, _connection.Path(), "damaged (an index does not match its table)");
    return E_FAIL;
  }
  return S_OK;
}

bool VelStorageElements::Load(int64_t parent, int64_t id, const std::string& name, std::vector<char>* bytes) {
  const std::string& path = _connection.Path();
  // A storage turned stream by damage would read as an empty stream and
  // hide what is under it.
  int found;
  {
    VelStorageScopedStatement c(_connection.Statements().child);
    c.BindInt64(1, id);
    found = c.Step();
  }
  if (found == SQLITE_ROW) {
    VelStorageReport(kReportFile, __LINE__, path, "damaged (stream \"" + name + "\" has elements under it)");
    return false;
  }
  if (found != SQLITE_DONE) {
    _connection.Fail(VEL_STORAGE_HERE, "cannot read stream \"" + name + "\"", found);
    return false;
  }
  VelStorageScopedStatement s(_connection.Statements().load);
  s.BindInt64(1, id);
  int rc = s.Step();
  std::string damage;
  if (rc == SQLITE_ROW) {
    sqlite3_stmt* row = s.Get();
    if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || sqlite3_column_int64(row, 0) != STGTY_STREAM ||
        sqlite3_column_type(row, 1) != SQLITE_INTEGER || sqlite3_column_int64(row, 2) != 1) {
      damage = "damaged (the row of stream \"" + name + "\" is not a stream)";
    } else {
      // The bytes go straight from the file into the stream (the statement
      // keeps the read transaction, so the row cannot change meanwhile):
      // reading a stream costs one copy of it, not SQLite's copy and ours.
      const int64_t size = sqlite3_column_int64(row, 3);
      const uint32_t crc = uint32_t(sqlite3_column_int64(row, 1));
      rc = _ReadBlob(id, size, bytes);
      if (rc == SQLITE_OK) {
        rc = SQLITE_ROW;
        if (RowCheck(parent, name, bytes->data(), bytes->size()) != crc) {
          damage = "damaged (the bytes of stream \"" + name + "\" fail their check)";
          std::vector<char>().swap(*bytes);
        }
      } else {
        std::vector<char>().swap(*bytes);
        if ((rc & 0xFF) == SQLITE_CORRUPT) damage = "damaged (the bytes of stream \"" + name + "\" cannot be read)";
      }
    }
  } else if (rc == SQLITE_DONE) {
    damage = "damaged (stream \"" + name + "\" vanished)";
  }
  if (!damage.empty()) {
    VelStorageReport(kReportFile, __LINE__, path, damage);
    return false;
  }
  if (rc != SQLITE_ROW) {
    _connection.Fail(VEL_STORAGE_HERE, "cannot read stream \"" + name + "\"", rc);
    return false;
  }
  return true;
}

int VelStorageElements::_ReadBlob(int64_t id, int64_t size, std::vector<char>* bytes) {
  if (size < 0) return SQLITE_CORRUPT;
  try {
    bytes->assign(size_t(size), '\0');
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (size == 0) return SQLITE_OK;
  sqlite3_blob* blob = nullptr;
  int rc = SQLITE_ERROR;
  if (_blob) {
    rc = sqlite3_blob_reopen(_blob, id);
    if (rc == SQLITE_OK) {
      blob = _blob;
    } else {
      // An aborted handle is good for nothing but closing; the fresh open
      // below gives the failure its own message.
      sqlite3_blob_close(_blob);
      _blob = nullptr;
    }
  }
  if (!blob) rc = sqlite3_blob_open(_connection.Db(), "main", "element", "data", id, 0, &blob);
  if (rc == SQLITE_OK && sqlite3_blob_bytes(blob) != size) rc = SQLITE_CORRUPT;
  constexpr int64_t kChunk = int64_t(1) << 24;
  for (int64_t at = 0; rc == SQLITE_OK && at < size; at += kChunk) {
    int n = int(size - at < kChunk ? size - at : kChunk);
    rc = sqlite3_blob_read(blob, bytes->data() + at, n, int(at));
  }
  if (_connection.Immutable() && rc == SQLITE_OK && _connection.Reading()) {
    _blob = blob;  // the kept read transaction keeps the handle good
  } else {
    sqlite3_blob_close(blob);
    if (blob == _blob) _blob = nullptr;
  }
  return rc;
}

void VelStorageElements::CloseBlob() {
  sqlite3_blob_close(_blob);
  _blob = nullptr;
}
