// The root class of every component: a reference count (one reference for
// the creator, the last Release destroys), QueryInterface answered through the
// runtime's dictionary, and the meta-class members.
#ifndef VelBaseUnknown_h
#define VelBaseUnknown_h

#include <atomic>
#include <cstddef>

#include "VelExport.h"
#include "VelIID.h"
#include "VelMetaClass.h"
#include "VelResult.h"

class VelExtensionSet;

// The identifier of VelBaseUnknown itself.
constexpr VelIID IID_VelBaseUnknown = VelMakeIID(0x56656c00, 0x0000b001, 0x00000000, 0x00000001);

class VEL_RUNTIME_API VelBaseUnknown {
 public:
  VelBaseUnknown();
  VelBaseUnknown(const VelBaseUnknown&) = delete;
  VelBaseUnknown& operator=(const VelBaseUnknown&) = delete;

  // Gives one new reference on the interface `iid` of this object in `out`,
  // or E_NOINTERFACE and a null `out`.
  virtual HRESULT QueryInterface(const VelIID& iid, void** out);
  virtual unsigned long AddRef();
  virtual unsigned long Release();

  virtual VelMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* name) const;

  static VelMetaClass* MetaObject();
  static const char* ClassName();
  static const VelIID& ClassId();

  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  // --- used by the runtime's dictionary, not by components ---
  // Makes this object an extension of `outer`. A data extension (holdsOuter
  // false) shares the outer's reference count; a creation-factory extension
  // (holdsOuter true) keeps its own and holds a reference on the outer.
  void _SetOuter(VelBaseUnknown* outer, bool holdsOuter);
  // The data extension of meta-class `meta` kept for this object, or null.
  VelBaseUnknown* _FindExtension(const VelMetaClass* meta) const;
  void _KeepExtension(const VelMetaClass* meta, VelBaseUnknown* extension);

  virtual ~VelBaseUnknown();

 private:
  std::atomic<unsigned long> _refCount{1};
  VelBaseUnknown* _outer = nullptr;
  bool _holdsOuter = false;
  VelExtensionSet* _extensions = nullptr;
};

#endif
