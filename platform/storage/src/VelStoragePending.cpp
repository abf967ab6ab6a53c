// Kept in the order made, so that rows are made in that order too and the
// enumeration of a storage follows the order its streams were made.
#include "VelStoragePending.h"

const VelStoragePending::Stream* VelStoragePending::Find(int64_t parent, const std::string& name) const {
  for (const Stream& s : _streams)
    if (s.parent == parent && s.name == name) return &s;
  return nullptr;
}

int64_t VelStoragePending::Add(int64_t parent, const std::string& name) {
  _streams.push_back(Stream{_nextKey--, parent, name});
  return _streams.back().key;
}

size_t VelStoragePending::IndexOf(int64_t key, size_t from) const {
  size_t at = from;
  while (at < _streams.size() && _streams[at].key != key) ++at;
  return at;
}

int64_t VelStoragePending::RowId(int64_t id) const {
  if (id >= 0) return id;
  auto found = _rowIds.find(id);
  return found == _rowIds.end() ? id : found->second;
}

void VelStoragePending::Made(const std::map<int64_t, int64_t>& made, size_t consumed) {
  for (const auto& m : made) _rowIds[m.first] = m.second;
  _streams.erase(_streams.begin(), _streams.begin() + ptrdiff_t(consumed));
}

void VelStoragePending::Forget(int64_t key) {
  size_t at = IndexOf(key, 0);
  if (at < _streams.size()) _streams.erase(_streams.begin() + ptrdiff_t(at));
}
