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
  // Takes one more reference; answers the new count. Thread-safe (atomic), as Release.
  virtual unsigned long AddRef();
  // Gives back one reference; the last one destroys the object. Answers the count left (0 when
  // destroyed); the pointer must not be used after its own last Release.
  virtual unsigned long Release();

  // The meta-class of the object's most derived class.
  virtual VelMetaClass* GetMetaObject() const;
  // The name of the object's most derived class ("VelOmySessionRecordingManager", ...).
  virtual const char* IsA() const;
  // 1 when the object's class is `name` or derives from it, else 0.
  virtual int IsAKindOf(const char* name) const;

  // The meta-class of this class.
  static VelMetaClass* MetaObject();
  // The name of this class.
  static const char* ClassName();
  // The identifier of this class or interface, given to QueryInterface and VelInstantiateComponent.
  static const VelIID& ClassId();

  // Components are made with new and destroyed by their last Release only.
  static void* operator new(size_t size);
  // Frees what operator new gave; called by the last Release, never by a client.
  static void operator delete(void* p) noexcept;

  // --- used by the runtime's dictionary, not by components ---
  // Makes this object an extension of `outer`. A data extension (holdsOuter
  // false) shares the outer's reference count; a creation-factory extension
  // (holdsOuter true) keeps its own and holds a reference on the outer.
  void _SetOuter(VelBaseUnknown* outer, bool holdsOuter);
  // The data extension of meta-class `meta` kept for this object, or null.
  VelBaseUnknown* _FindExtension(const VelMetaClass* meta) const;
  // Keeps `extension` as this object's data extension of meta-class `meta`, destroyed with the
  // object.
  void _KeepExtension(const VelMetaClass* meta, VelBaseUnknown* extension);

  virtual ~VelBaseUnknown();

 private:
  std::atomic<unsigned long> _refCount{1};
  VelBaseUnknown* _outer = nullptr;
  bool _holdsOuter = false;
  VelExtensionSet* _extensions = nullptr;
};

#endif
