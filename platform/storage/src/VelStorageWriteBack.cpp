// Streams written back into their rows.
#include "VelStorageWriteBack.h"

#include <sqlite3.h>

#include "VelReport.h"
#include "VelStorage.h"
#include "VelStorageReport.h"
#include "VelStorageRowCheck.h"
#include "VelStorageScopedStatement.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelStorageWriteBack);

namespace {

uint32_t RowCheck(int64_t parent, const std::string& name, const std::vector<char>& data) {
  return VelStorageRowCheck(parent, name.data(), name.size(), data.data(), data.size());
}

// A named object rather than a temporary, because the binds keep a pointer to the bytes until the
// statement is reset.
const std::vector<char> kEmpty;

}  // namespace

void VelStorageWriteBack::WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count, Made* made) {
  if (count == 1) {
    requests[0]->result = Write(requests[0]->items, requests[0]->count, made);
    return;
  }
  std::vector<VelStorageWriteBackItem> all;
  // The items are copied but their id pointers still lead to the callers' own ids, so one Write
  // over the joined list updates the ids of each request.
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), requests[i]->items, requests[i]->items + requests[i]->count);
  HRESULT hr = Write(all.data(), all.size(), made);
  for (size_t i = 0; i < count; ++i) requests[i]->result = hr;
  if (SUCCEEDED(hr)) return;
  // The batch failed as a whole: each write-back on its own, so that each
  // caller learns of its own (one that cannot be stored fails no other).
  for (size_t i = 0; i < count; ++i) requests[i]->result = Write(requests[i]->items, requests[i]->count, made);
}

HRESULT VelStorageWriteBack::Write(const VelStorageWriteBackItem* items, size_t count, Made* made) {
  bool anyNew = false;
  // An id is looked up first because an earlier write-back may have made the row since the stream
  // was opened; a negative answer means it has no row yet.
  for (size_t i = 0; i < count; ++i) anyNew = anyNew || _pending.RowId(*items[i].id) < 0;
  // Outside a transaction SQLite commits a single UPDATE by itself, so BeginWrite and Commit can
  // be spared here.
  if (count == 1 && !anyNew && !_connection.Reading()) {  // one statement, one transaction
    *items[0].id = _pending.RowId(*items[0].id);
    return _Update(items[0].parent, *items[0].id, *items[0].name, *items[0].bytes);
  }
  // New streams get their rows in the order they were made: each pending
  // stream up to the last one written here, with its bytes when it is
  // written here (one INSERT), empty otherwise; streams already in the
  // file are updated.
  std::vector<const VelStorageWriteBackItem*> byPending(_pending.Size(), nullptr);
  std::vector<const VelStorageWriteBackItem*> updates;
  size_t consumed = 0;  // the pending streams whose rows this transaction makes
  for (size_t i = 0; i < count; ++i) {
    int64_t id = _pending.RowId(*items[i].id);
    if (id >= 0) {
      updates.push_back(&items[i]);
      continue;
    }
    size_t at = _pending.IndexOf(id, 0);
    if (at == _pending.Size()) {
      // Found before the transaction begins, so there is nothing to roll back.
      __OmyAssertionFailed(kReportFile, __LINE__, "a new stream is not known to its file");
      return E_UNEXPECTED;
    }
    // When one stream appears twice among the items, the later one replaces the earlier here, so
    // the last bytes are the ones stored; updates run in item order with the same outcome.
    byPending[at] = &items[i];
    // With A, B, C and D pending and C and A written, consumed becomes 3: A and C get their bytes,
    // B an empty row, and D stays pending.
    if (at + 1 > consumed) consumed = at + 1;
  }
  HRESULT hr = _connection.BeginWrite(VEL_STORAGE_HERE);
  if (FAILED(hr)) return hr;
  Made rows;
  // With three streams consumed, the first pass makes rows 0 and 1 together and steps over both;
  // the last has no partner and goes through _Insert.
  for (size_t j = 0; j < consumed && SUCCEEDED(hr); ++j) {
    const VelStoragePending::Stream& p = _pending.At(j);
    int64_t ids[2] = {0, 0};
    // Two rows (an exchange's records) in one statement when they can be.
    if (j + 1 < consumed) {
      const VelStoragePending::Stream& q = _pending.At(j + 1);
      const std::vector<char>* both[] = {byPending[j] ? byPending[j]->bytes : nullptr,
                                         byPending[j + 1] ? byPending[j + 1]->bytes : nullptr};
      hr = _InsertPair(p, both[0], q, both[1], ids);
      // S_FALSE counts as a success, so it passes the FAILED test below and only stream j goes
      // through _Insert; the next pass tries a pair again from j + 1.
      if (hr == S_OK) {
        rows[p.key] = ids[0];
        rows[q.key] = ids[1];
        ++j;
        continue;
      }
      if (FAILED(hr)) break;
    }
    hr = _Insert(p.parent, p.name, byPending[j] ? byPending[j]->bytes : nullptr, &ids[0]);
    rows[p.key] = ids[0];
  }
  for (size_t i = 0; i < updates.size() && SUCCEEDED(hr); ++i) {
    const VelStorageWriteBackItem& item = *updates[i];
    hr = _Update(item.parent, _pending.RowId(*item.id), *item.name, *item.bytes);
  }
  if (SUCCEEDED(hr)) hr = _connection.Commit(VEL_STORAGE_HERE);
  // Rows were collected only in the local map, so after a rollback neither the pending streams nor
  // the caller's map names a row that is not in the file. WriteBatch needs this to try each
  // request again.
  if (FAILED(hr)) {
    _connection.Rollback();
    return hr;
  }
  _Made(rows, consumed, made);
  // This has to follow _Made, which tells the pending streams their row ids; before it, the lookup
  // would still give a new stream's provisional id.
  for (size_t i = 0; i < count; ++i) *items[i].id = _pending.RowId(*items[i].id);
  return S_OK;
}

HRESULT VelStorageWriteBack::FlushPending(Made* made) {
  if (_pending.Empty()) return S_OK;
  HRESULT hr = _connection.BeginWrite(VEL_STORAGE_HERE);
  if (FAILED(hr)) return hr;
  Made rows;
  for (size_t i = 0; i < _pending.Size() && SUCCEEDED(hr); ++i) {
    int64_t row = 0;
    // Null bytes ask for an empty row, and leave the content alone if the name turns out to have a
    // row already.
    hr = _Insert(_pending.At(i).parent, _pending.At(i).name, nullptr, &row);
    if (SUCCEEDED(hr)) rows[_pending.At(i).key] = row;
  }
  if (SUCCEEDED(hr)) hr = _connection.Commit(VEL_STORAGE_HERE);
  if (FAILED(hr)) {
    _connection.Rollback();
    return hr;
  }
  _Made(rows, _pending.Size(), made);
  return S_OK;
}

void VelStorageWriteBack::_Made(const Made& rows, size_t consumed, Made* made) {
  _pending.Made(rows, consumed);
  for (const auto& row : rows) (*made)[row.first] = row.second;
}

// Parent and name are not changed in the row, but its check covers them with the bytes, so they
// must be the ones the row holds or it would no longer pass.
HRESULT VelStorageWriteBack::_Update(int64_t parent, int64_t id, const std::string& name,
                                     const std::vector<char>& bytes) {
  int rc;
  {
    VelStorageScopedStatement s(_connection.Statements().store);
    s.BindInt64(1, RowCheck(parent, name, bytes));
    s.BindBlob(2, bytes);
    s.BindInt64(3, id);
    rc = s.Step();
  }
  if (rc != SQLITE_DONE) return _connection.Fail(VEL_STORAGE_HERE, "cannot write stream \"" + name + "\"", rc);
  // The UPDATE matches by id and by stream type, and matching nothing is no SQLite error; the
  // count of changed rows is the only sign that the row is missing.
  if (sqlite3_changes(_connection.Db()) != 1) {
    VelStorageReport(kReportFile, __LINE__, _connection.Path(), "damaged (the row of stream \"" + name + "\" is gone)");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageWriteBack::_Insert(int64_t parent, const std::string& name, const std::vector<char>* bytes,
                                     int64_t* id) {
  const std::vector<char>& data = bytes ? *bytes : kEmpty;
  int rc;
  {
    VelStorageScopedStatement s(_connection.Statements().insertData);
    s.BindInt64(1, parent);
    s.BindText(2, name);
    s.BindInt64(3, RowCheck(parent, name, data));
    s.BindBlob(4, data);
    rc = s.Step();
  }
  if (rc == SQLITE_DONE) {
    *id = sqlite3_last_insert_rowid(_connection.Db());
    return S_OK;
  }
  // The mask reduces extended codes to their primary one: a broken UNIQUE constraint may come as
  // 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
  if ((rc & 0xFF) != SQLITE_CONSTRAINT) return _connection.Fail(VEL_STORAGE_HERE, "cannot make \"" + name + "\"", rc);
  // Another process made the same name meanwhile: take its row over.
  VelStorageElement element;
  HRESULT hr;
  {
    VelStorageScopedStatement f(_connection.Statements().find);
    f.BindInt64(1, parent);
    f.BindText(2, name);
    // SQLITE_DONE here means no row has this name after all, so the constraint had another cause
    // and it is reported as a failure.
    rc = f.Step();
    hr = rc == SQLITE_ROW ? _elements.ReadRow(f.Get(), &element)
                          : _connection.Fail(VEL_STORAGE_HERE, "cannot make \"" + name + "\"", rc);
  }
  if (FAILED(hr)) return hr;
  if (element.type != STGTY_STREAM) {
    VelStorageReport(kReportFile, __LINE__, _connection.Path(), "\"" + name + "\" is a storage, not a stream");
    return E_FAIL;
  }
  *id = element.id;
  // Null and empty differ: null means the stream is not being written now, so the other process's
  // bytes stay, while an empty vector replaces them with nothing.
  if (!bytes) return S_OK;
  return _Update(parent, element.id, name, data);
}

HRESULT VelStorageWriteBack::_InsertPair(const VelStoragePending::Stream& first, const std::vector<char>* firstBytes,
                                         const VelStoragePending::Stream& second,
                                         const std::vector<char>* secondBytes, int64_t* ids) {
  const VelStoragePending::Stream* streams[] = {&first, &second};
  const std::vector<char>* bytes[] = {firstBytes ? firstBytes : &kEmpty, secondBytes ? secondBytes : &kEmpty};
  int rc;
  {
    VelStorageScopedStatement s(_connection.Statements().insertPair);
    // Each stream takes four parameters: the first 1 to 4, the second 5 to 8, in the order parent,
    // name, check, bytes.
    for (int i = 0; i < 2; ++i) {
      s.BindInt64(4 * i + 1, streams[i]->parent);
      s.BindText(4 * i + 2, streams[i]->name);
      s.BindInt64(4 * i + 3, RowCheck(streams[i]->parent, streams[i]->name, *bytes[i]));
      s.BindBlob(4 * i + 4, *bytes[i]);
    }
    rc = s.Step();
  }
  if (rc == SQLITE_DONE && sqlite3_changes(_connection.Db()) == 2) {
    // SQLite answers only the last row's id: if that is 42, the first stream's row is 41.
    ids[1] = sqlite3_last_insert_rowid(_connection.Db());
    ids[0] = ids[1] - 1;  // ids are given one after another
    return S_OK;
  }
  // A name made meanwhile by another process: one row at a time (the first
  // row may be made already: it is then taken over like the other's).
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return S_FALSE;
  return _connection.Fail(VEL_STORAGE_HERE, "cannot make \"" + first.name + "\"", rc);
}
