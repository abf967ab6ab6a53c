// The root class: reference counting, extensions kept per object, and
// queries answered through the dictionary.
#include "VelBaseUnknown.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "VelComponent.h"
#include "VelDictionary.h"
#include "VelICreateInstance.h"
#include "VelReport.h"

// The data extensions of one component object, destroyed with it.
class VelExtensionSet {
 public:
  ~VelExtensionSet() {
    // Deleted directly, without Release: an extension attached with holdsOuter false sends AddRef
    // and Release to its component, so its own count never ends it.
    for (auto& e : items) delete e.second;
  }
  std::vector<std::pair<const VelMetaClass*, VelBaseUnknown*>> items;
};

VelBaseUnknown::VelBaseUnknown() = default;

VelBaseUnknown::~VelBaseUnknown() {
  delete _extensions;
  // Only an object that took a reference in _SetOuter gives one back; the others never counted on
  // the outer.
  if (_outer && _holdsOuter) _outer->Release();
}

HRESULT VelBaseUnknown::QueryInterface(const VelIID& iid, void** out) {
  // The outer answers for its extensions, so a query gives the same result whether it starts from
  // the component or from one of them.
  if (_outer) return _outer->QueryInterface(iid, out);
  return VelQueryThroughDictionary(this, iid, out);
}

unsigned long VelBaseUnknown::AddRef() {
  // A reference on such an extension is counted on the component, which keeps both alive together.
  if (_outer && !_holdsOuter) return _outer->AddRef();
  return _refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long VelBaseUnknown::Release() {
  if (_outer && !_holdsOuter) return _outer->Release();
  // fetch_sub gives the count before the call, so 1 becomes 0 and deletes. The acquire-release
  // order lets the deleting thread see what other threads wrote before their own Release.
  unsigned long left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

VelMetaClass* VelBaseUnknown::MetaObject() {
  static VelMetaClass* meta =
      fct_RetrieveMetaObject("VelBaseUnknown", Implementation, nullptr, "Velnull", "System", sizeof(VelBaseUnknown));
  return meta;
}

const char* VelBaseUnknown::ClassName() { return MetaObject()->ClassName(); }
const VelIID& VelBaseUnknown::ClassId() { return IID_VelBaseUnknown; }
VelMetaClass* VelBaseUnknown::GetMetaObject() const { return MetaObject(); }
const char* VelBaseUnknown::IsA() const { return GetMetaObject()->ClassName(); }
int VelBaseUnknown::IsAKindOf(const char* name) const {
  return GetMetaObject()->IsAKindOf(name) ? 1 : 0;
}

void* VelBaseUnknown::operator new(size_t size) {
  // malloc(0) may return null without having failed, so at least one byte is requested.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void VelBaseUnknown::operator delete(void* p) noexcept { std::free(p); }

// Pass holdsOuter false for an extension the outer owns: a counted reference back would form a
// cycle and the outer would never reach zero.
void VelBaseUnknown::_SetOuter(VelBaseUnknown* outer, bool holdsOuter) {
  _outer = outer;
  _holdsOuter = holdsOuter;
  if (_outer && _holdsOuter) _outer->AddRef();
}

// Compares meta-classes by address, and gives no new reference.
VelBaseUnknown* VelBaseUnknown::_FindExtension(const VelMetaClass* meta) const {
  if (!_extensions) return nullptr;
  for (auto& e : _extensions->items)
    if (e.first == meta) return e.second;
  return nullptr;
}

// Takes ownership of the extension. The set is created with the first one, and duplicates are not
// looked for, so call _FindExtension first.
void VelBaseUnknown::_KeepExtension(const VelMetaClass* meta, VelBaseUnknown* extension) {
  if (!_extensions) _extensions = new VelExtensionSet();
  _extensions->items.emplace_back(meta, extension);
}

// The creation factory interface lives in the runtime.
VelImplementInterface(VelICreateInstance, VelMakeIID(0x56656c00, 0x0000b001, 0x00000000, 0x00000002),
                      VelBaseUnknown)
