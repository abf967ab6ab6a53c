// Meta-classes and the process-wide table that finds them by name.
#include "VelMetaClass.h"

#include <map>
#include <mutex>
#include <string>

#include "VelMetaTable.h"

namespace {

// A class identifier derived from the class name (FNV-1a, two lanes), so that
// the same class has the same identifier in every process.
VelIID IdFromName(const char* name) {
  uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
  // Read as unsigned bytes, since a signed char above 127 would be sign-extended and give another
  // identifier. The products wrap modulo 2^64, as unsigned arithmetic defines.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h1 = (h1 ^ *p) * 0x100000001b3ull;
    h2 = (h2 ^ *p) * 0x100000001b3ull + 7;
  }
  VelIID id{};
  for (int i = 0; i < 8; ++i) {
    // Shifts store the low byte first whatever the machine's byte order. An empty name leaves the
    // start values, so bytes[0] is 0x25 and bytes[8] is 0xe4.
    id.bytes[i] = uint8_t(h1 >> (8 * i));
    id.bytes[8 + i] = uint8_t(h2 >> (8 * i));
  }
  return id;
}

}  // namespace

// Never destroyed, because destructors of static objects, such as a VelFillDictionary, may still
// need the table and its mutex at exit.
VelMetaTable& VelMetaTable::Get() {
  static VelMetaTable* table = new VelMetaTable();  // lives until the process ends
  return *table;
}

// Only fills the fields; the fct_Retrieve functions enter a meta-class in the table. Null strings
// become empty, as std::string cannot be built from null.
VelMetaClass::VelMetaClass(const char* name, ENUMTypeOfClass kind, const VelMetaClass* base,
                           const char* extends, const char* framework, size_t instanceSize,
                           const VelIID& id)
    : _name(name ? name : ""),
      _kind(kind),
      _base(base),
      _extends(extends ? extends : ""),
      _framework(framework ? framework : ""),
      _size(instanceSize),
      _id(id) {}

// The base is the interface's meta-class, so IsAKindOf also accepts the interface's name and those
// of its bases.
VelMetaClass::VelMetaClass(const VelIID* iid, const char* interfaceName,
                           const VelMetaClass* interfaceMeta,
                           const VelMetaClass* implementationMeta, ENUMTypeOfClass kind)
    : _name(interfaceName ? interfaceName : ""),
      _kind(kind),
      _base(interfaceMeta),
      _framework(implementationMeta ? implementationMeta->Framework() : ""),
      _size(0),
      _id(iid ? *iid : VelIID{}),
      _implementation(implementationMeta) {}

// Starts with the class itself, so a class is a kind of itself. Only base classes count, not the
// components it extends.
bool VelMetaClass::IsAKindOf(const char* name) const {
  if (!name) return false;
  for (const VelMetaClass* m = this; m; m = m->_base)
    if (m->_name == name) return true;
  return false;
}

void VelMetaClass::SetExtensionOf(const VelMetaClass* component) {
  if (!component) return;
  std::lock_guard<std::mutex> lock(VelMetaTable::Get().mutex);
  // A repeated call must not add a second entry, or queries would try the same extension twice.
  // The table's mutex guards _extended too.
  for (const std::string& n : _extended)
    if (n == component->ClassName()) return;
  _extended.push_back(component->ClassName());
  VelMetaTable::Get().extensions[component->ClassName()].push_back(this);
}

// The first call for a name decides: later calls return the same meta-class and ignore their other
// arguments. Search and insertion share one lock, so two threads cannot create two for one name,
// and comparing addresses stays valid.
VelMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind,
                                     const VelMetaClass* base, const char* extends,
                                     const char* framework, size_t instanceSize) {
  if (!name) return nullptr;
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.byName.find(name);
  if (it != table.byName.end()) return it->second;
  VelMetaClass* meta =
      new VelMetaClass(name, kind, base, extends, framework, instanceSize, IdFromName(name));
  table.byName.emplace(name, meta);
  if ((kind == DataExtension || kind == CodeExtension) && extends && *extends) {
    // Recorded directly, because SetExtensionOf would lock the mutex already held here. The key is
    // a name, so the extended component need not be registered yet.
    meta->_extended.push_back(extends);
    table.extensions[extends].push_back(meta);
  }
  return meta;
}

// Shares the name table with classes, but takes its identifier from the caller instead of deriving
// it from the name.
VelMetaClass* fct_RetrieveInterfaceMetaObject(const char* name, const VelIID& iid,
                                              const VelMetaClass* base) {
  if (!name) return nullptr;
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.byName.find(name);
  if (it != table.byName.end()) return it->second;
  VelMetaClass* meta = new VelMetaClass(name, Interface, base, "", "", 0, iid);
  table.byName.emplace(name, meta);
  return meta;
}

// Never creates an entry; VelInstantiateComponent relies on null to decide whether to load a
// library.
VelMetaClass* fct_FindMetaObject(const char* name) {
  if (!name) return nullptr;
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.byName.find(name);
  return it == table.byName.end() ? nullptr : it->second;
}
