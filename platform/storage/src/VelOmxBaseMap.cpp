// The map over an unordered_map, keys and values kept by their managers.
#include "VelOmxBaseMap.h"

// Maps keys to values that are held through two managers: Keep is called on what goes in and Drop
// on what goes out. The map stores pointers to the managers, so both must outlive it.
const VelOmxComManager com_manager;

void* VelOmxComManager::Keep(const void* item) const {
  auto* stream = static_cast<VelIOmxBinaryStream*>(const_cast<void*>(item));
  if (stream) stream->AddRef();
  return stream;
}

void VelOmxComManager::Drop(void* item) const {
  if (item) static_cast<VelIOmxBinaryStream*>(item)->Release();
}

VelOmxBaseMap::VelOmxBaseMap(const VelOmxCollecManager& keys, const VelOmxCollecManager& values, int buckets,
                             int /*growth*/)
    : _keys(&keys), _values(&values) {
  if (buckets > 0) _items.reserve(size_t(buckets));
}

VelOmxBaseMap::~VelOmxBaseMap() {
  for (auto& [key, value] : _items) {
    _values->Drop(value);
    _keys->Drop(const_cast<void*>(key.item));
  }
}

bool VelOmxBaseMap::Replace(const VelOmxMapContext& context) {
  if (!context.key) return false;
  // A lookup borrows the caller's key; the key is kept only when a new entry is made, and an
  // existing entry retains its first key.
  auto found = _items.find(Key{context.key, _keys});
  // Kept before the old value is dropped, so storing the same item again cannot release its last
  // reference.
  void* kept = _values->Keep(context.value);
  if (found != _items.end()) {
    _values->Drop(found->second);
    found->second = kept;
    return true;
  }
  _items.emplace(Key{_keys->Keep(context.key), _keys}, kept);
  return true;
}

void* VelOmxBaseMap::Locate(const VelOmxMapContext& context, int /*option*/) const {
  if (!context.key) return nullptr;
  auto found = _items.find(Key{context.key, _keys});
  // The value is returned without a further Keep, so it is good only while its entry holds it.
  return found == _items.end() ? nullptr : found->second;
}

void VelOmxBaseMap::RemoveAll(const VelOmxMapContext& /*context*/) {
  for (auto& [key, value] : _items) {
    _values->Drop(value);
    _keys->Drop(const_cast<void*>(key.item));
  }
  _items.clear();
}
