// The collections library's map: keys and values handled through managers
// (how to copy, compare, hash and let go of an item), each access described
// by a context that names the managers, the key and the value. Values are
// untyped pointers; with `com_manager` they are raw byte streams and the
// map holds one reference on each.
#ifndef VelOmxBaseMap_h
#define VelOmxBaseMap_h

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "VelIOmxBinaryStream.h"
#include "VelStream.h"
#include "VelUnicodeString.h"

// How the map keeps one kind of item.
class VEL_STORAGE_API VelOmxCollecManager {
 public:
  virtual ~VelOmxCollecManager() = default;
  // The map's own copy of an item (for references: the item, with one more reference).
  virtual void* Keep(const void* item) const = 0;
  // Lets go of what Keep gave.
  virtual void Drop(void* item) const = 0;
  // The hash of an item.
  virtual size_t Hash(const void* item) const = 0;
  // True when two items are the same.
  virtual bool Equal(const void* a, const void* b) const = 0;
};

// Items of type T kept by value (the keys: VelUnicodeString).
template <class T>
class VelOmxDefaultCollecManager : public VelOmxCollecManager {
 public:
  // The one manager of its type, shared by every map.
  static const VelOmxDefaultCollecManager manager;
  void* Keep(const void* item) const override { return new T(*static_cast<const T*>(item)); }
  void Drop(void* item) const override { delete static_cast<T*>(item); }
  // The std::hash of the value.
  size_t Hash(const void* item) const override { return std::hash<T>()(*static_cast<const T*>(item)); }
  // True when the values compare equal.
  bool Equal(const void* a, const void* b) const override {
    return *static_cast<const T*>(a) == *static_cast<const T*>(b);
  }
};
template <class T>
inline const VelOmxDefaultCollecManager<T> VelOmxDefaultCollecManager<T>::manager{};

template <>
// Texts kept by value, hashed and compared by their UTF-8 bytes.
class VelOmxDefaultCollecManager<VelUnicodeString> : public VelOmxCollecManager {
 public:
  // The one manager of texts, shared by every map.
  static const VelOmxDefaultCollecManager manager;
  void* Keep(const void* item) const override {
    return new VelUnicodeString(*static_cast<const VelUnicodeString*>(item));
  }
  void Drop(void* item) const override { delete static_cast<VelUnicodeString*>(item); }
  // The hash of the text's UTF-8 bytes.
  size_t Hash(const void* item) const override {
    return std::hash<std::string>()(static_cast<const VelUnicodeString*>(item)->GetUTF8());
  }
  // True when the two texts have the same bytes.
  bool Equal(const void* a, const void* b) const override {
    return static_cast<const VelUnicodeString*>(a)->GetUTF8() == static_cast<const VelUnicodeString*>(b)->GetUTF8();
  }
};
inline const VelOmxDefaultCollecManager<VelUnicodeString> VelOmxDefaultCollecManager<VelUnicodeString>::manager{};

// Values that are counted raw byte streams (VelIOmxBinaryStream*): the map
// holds one reference on each, by identity.
class VEL_STORAGE_API VelOmxComManager : public VelOmxCollecManager {
 public:
  void* Keep(const void* item) const override;
  void Drop(void* item) const override;
  // The hash of the pointer.
  size_t Hash(const void* item) const override { return std::hash<const void*>()(item); }
  // True for the same stream.
  bool Equal(const void* a, const void* b) const override { return a == b; }
};
// The one manager of raw byte stream values.
VEL_STORAGE_API extern const VelOmxComManager com_manager;

// One access: the two managers, the sizing value, the key (a pointer to a
// key item) and the value (the value item itself; null where none is needed).
struct VelOmxMapContext {
  // A context for one access; it points at what it is given, which must outlive it.
  VelOmxMapContext(const VelOmxCollecManager& keys, const VelOmxCollecManager& values, int size,
                   const void* key, void* value)
      : keys(&keys), values(&values), size(size), key(key), value(value) {}
  // How keys are kept.
  const VelOmxCollecManager* keys;
  // How values are kept.
  const VelOmxCollecManager* values;
  // The sizing hint.
  int size;
  // The key item, or null.
  const void* key;
  // The value item, or null.
  void* value;
};

class VEL_STORAGE_API VelOmxBaseMap {
 public:
  // The managers the map keeps its items with, and two sizing hints.
  VelOmxBaseMap(const VelOmxCollecManager& keys, const VelOmxCollecManager& values, int buckets, int growth);
  ~VelOmxBaseMap();
  VelOmxBaseMap(const VelOmxBaseMap&) = delete;
  VelOmxBaseMap& operator=(const VelOmxBaseMap&) = delete;

  // Enters the context's value under its key, replacing (and letting go
  // of) an earlier value. True when the value is stored (new or replacing);
  // false, with nothing changed, for a context without key.
  bool Replace(const VelOmxMapContext& context);
  // The value stored under the context's key, or null.
  void* Locate(const VelOmxMapContext& context, int option = 0) const;
  // Lets go of every key and value.
  void RemoveAll(const VelOmxMapContext& context);
  // The number of entries.
  size_t Size() const { return _items.size(); }

 private:
  struct Key {
    const void* item;
    const VelOmxCollecManager* manager;
    bool operator==(const Key& other) const { return manager->Equal(item, other.item); }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return key.manager->Hash(key.item); }
  };

  const VelOmxCollecManager* _keys;
  const VelOmxCollecManager* _values;
  std::unordered_map<Key, void*, KeyHash> _items;
};

#endif
