// The dictionary rows, the BOA and TIE adapters' entry points, queries
// answered through the dictionary and creation by class name.
#include "VelDictionary.h"

#include <algorithm>
#include <mutex>

#include "VelComponentLibraries.h"
#include "VelICreateInstance.h"
#include "VelMetaTable.h"

// Records which creation function gives an interface of a class, and uses these rows to answer
// queries and to create components by name. A VelFillDictionary adds its row when constructed, or
// none if a required argument is null, and removes it when destroyed. Queries walk the class chain
// and call the creation functions found; ToCreateBOA then shares one extension per object, while
// the Tie functions serve adapters that have their own count and hold an implementation. The
// table's mutex is held only to read or change the tables, never while a creation function runs.
VelFillDictionary::VelFillDictionary(const VelMetaClass* classMeta,
                                     const VelMetaClass* interfaceMeta, VelCreateFunction create,
                                     void* second, int /*one*/) {
  if (!classMeta || !interfaceMeta || !create) return;
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.rows.push_back(VelDictionaryRow{classMeta, interfaceMeta, create, second});
  _create = create;
}

VelFillDictionary::~VelFillDictionary() {
  if (!_create) return;
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& rows = table.rows;
  // Rows are recognized by their creation function; remove_if moves the kept rows forward and
  // erase cuts off the rest.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](const VelDictionaryRow& r) { return r.create == _create; }),
             rows.end());
}

// The class is compared by address, the interface by identifier, and the earliest registered row
// wins. The row is copied out, so it stays usable after the lock is released; pass null to test
// only for its presence.
bool VelFindDictionaryRow(const VelMetaClass* classMeta, const VelIID& iid, VelDictionaryRow* row) {
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const VelDictionaryRow& r : table.rows) {
    if (r.classMeta == classMeta && r.interfaceMeta->ClassId() == iid) {
      if (row) *row = r;
      return true;
    }
  }
  return false;
}

// A null classMeta lists the rows of all classes. The result counts every match, even those that
// did not fit: with 5 matches and a capacity of 3, three rows are copied and 5 is returned.
int VelListDictionaryRows(const VelMetaClass* classMeta, VelDictionaryRow* rows, int capacity) {
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  int n = 0;
  for (const VelDictionaryRow& r : table.rows) {
    if (classMeta && r.classMeta != classMeta) continue;
    if (n < capacity && rows) rows[n] = r;
    ++n;
  }
  return n;
}

VelBaseUnknown* ToCreateBOA(VelBaseUnknown* object, VelBaseUnknown* /*second*/,
                            const VelMetaClass* classMeta, const VelIID& /*iid*/,
                            VelCreateCallback callback) {
  if (!object) return nullptr;
  if (!callback) {  // a component is its own interface
    object->AddRef();
    return object;
  }
  VelBaseUnknown* extension = object->_FindExtension(classMeta);
  // Created on the first query and reused afterwards, so the data in an extension lasts between
  // queries on the same object.
  if (!extension) {
    extension = callback();
    if (!extension) return nullptr;
    // No reference on the component, which is about to own the extension; it would keep itself
    // alive otherwise.
    extension->_SetOuter(object, false);
    object->_KeepExtension(classMeta, extension);
  }
  extension->AddRef();  // shared with the component
  return extension;
}

VelBaseUnknown* Tie_Construct(VelBaseUnknown* adapter, VelTieState& state,
                              VelBaseUnknown* implementation, VelBaseUnknown* /*second*/) {
  state.implementation = implementation;
  // This reference keeps the implementation alive as long as the adapter uses it; Tie_Destruct
  // gives it back.
  if (implementation) implementation->AddRef();
  return adapter;
}

void Tie_Destruct(VelTieState& state) {
  VelBaseUnknown* implementation = state.implementation;
  // Cleared before Release, so code run by that Release finds no implementation left in the state.
  state.implementation = nullptr;
  if (implementation) implementation->Release();
}

HRESULT Tie_Query(VelBaseUnknown* adapter, VelTieState& state, const VelIID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const VelMetaClass* meta = adapter->GetMetaObject();
  if (meta && meta->ClassId() == iid) {  // the adapter's own interface
    Tie_AddRef(state);
    *out = adapter;
    return S_OK;
  }
  if (!state.implementation) return E_NOINTERFACE;
  // The implementation answers for everything but the adapter's own interface, and takes the
  // reference itself.
  return state.implementation->QueryInterface(iid, out);
}

unsigned long Tie_AddRef(VelTieState& state) {
  return state.refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Counts references on the adapter alone; at zero the adapter is deleted, not the implementation.
unsigned long Tie_Release(VelBaseUnknown* adapter, VelTieState& state) {
  unsigned long left = state.refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete adapter;
  return left;
}

namespace {

// The creation function of the row (class, iid), or null.
VelCreateFunction FindCreate(const VelMetaClass* classMeta, const VelIID& iid) {
  VelDictionaryRow row;
  return VelFindDictionaryRow(classMeta, iid, &row) ? row.create : nullptr;
}

// The extensions of the component `name`, copied out of the table.
std::vector<VelMetaClass*> ExtensionsOf(const char* name) {
  // The copy lets the caller go on to FindCreate, which locks the same non-recursive mutex and
  // would deadlock if it were still held here.
  VelMetaTable& table = VelMetaTable::Get();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.extensions.find(name);
  return it == table.extensions.end() ? std::vector<VelMetaClass*>() : it->second;
}

}  // namespace

// Searches from the most specific answer to the least: the object itself, rows of its class and
// bases, inherited interfaces, then extensions. With B derived from A, a row of B is tried before
// one of A. On success the caller owns one reference.
HRESULT VelQueryThroughDictionary(VelBaseUnknown* object, const VelIID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!object) return E_NOINTERFACE;
  if (iid == IID_VelBaseUnknown) {
    object->AddRef();
    *out = object;
    return S_OK;
  }
  const VelMetaClass* meta = object->GetMetaObject();
  // The class's own rows, along its base chain.
  for (const VelMetaClass* m = meta; m; m = m->BaseMetaClass()) {
    if (m->TypeOfClass() == Interface) continue;
    if (VelCreateFunction create = FindCreate(m, iid)) {
      // A creation function may give null; the search then goes on with the next base class.
      if (VelBaseUnknown* p = create(object, nullptr)) {
        *out = p;
        return S_OK;
      }
    }
  }
  // An interface the class derives from, without a row of its own.
  for (const VelMetaClass* m = meta; m; m = m->BaseMetaClass()) {
    if (m->TypeOfClass() == Interface && m->ClassId() == iid) {
      object->AddRef();
      *out = object;
      return S_OK;
    }
  }
  // The extensions of the class and of the classes it derives from.
  for (const VelMetaClass* m = meta; m; m = m->BaseMetaClass()) {
    // Interfaces in the chain are skipped here as in the first loop; only classes are looked up
    // for extensions.
    if (m->TypeOfClass() == Interface) continue;
    for (VelMetaClass* extension : ExtensionsOf(m->ClassName())) {
      if (VelCreateFunction create = FindCreate(extension, iid)) {
        if (VelBaseUnknown* p = create(object, nullptr)) {
          *out = p;
          return S_OK;
        }
      }
    }
  }
  return E_NOINTERFACE;
}

// Finds the factory among the code extensions of the class, lets it make the object, then queries
// that object for iid. On failure *out is null.
HRESULT VelInstantiateComponent(const char* className, const VelIID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!className) return E_FAIL;
  // A component of a library the program did not link: load it on demand.
  if (!fct_FindMetaObject(className) &&
      (!VelLoadComponentLibraryFor(className) || !fct_FindMetaObject(className)))
    return E_FAIL;
  VelCreateFunction create = nullptr;
  for (VelMetaClass* extension : ExtensionsOf(className)) {
    if (extension->TypeOfClass() != CodeExtension) continue;
    create = FindCreate(extension, VelICreateInstance::ClassId());
    if (create) break;
  }
  if (!create) return E_FAIL;
  // There is no component yet, so the factory is created without an object to extend.
  VelBaseUnknown* factoryObject = create(nullptr, nullptr);
  if (!factoryObject) return E_FAIL;
  VelICreateInstance* factory = static_cast<VelICreateInstance*>(factoryObject);
  void* made = nullptr;
  HRESULT hr = factory->CreateInstance(&made);
  // Released before the result is examined, so each return below leaves no reference on the
  // factory.
  factory->Release();
  // A factory that reports success without an object counts as a failure.
  if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
  VelBaseUnknown* component = static_cast<VelBaseUnknown*>(made);
  hr = component->QueryInterface(iid, out);
  // Drops the factory's reference. After a successful query the caller's reference remains; after
  // a failed one nothing here holds the component any more.
  component->Release();
  if (FAILED(hr)) *out = nullptr;
  return hr;
}
