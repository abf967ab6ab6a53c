// The class-declaration convention of components: one macro declares the
// seven meta-class members, one implements them from the six registration
// values, and one per dictionary row enters the row at load together with
// its exported creation function.
#ifndef VelComponent_h
#define VelComponent_h

#include "VelBaseUnknown.h"
#include "VelDictionary.h"
#include "VelExport.h"
#include "VelMetaClass.h"

// Inside the class body: MetaObject, ClassName, ClassId, CreateItself,
// GetMetaObject, IsA, IsAKindOf, and the cache meta_object.
#define VelDeclareClass                                     \
 public:                                                    \
  static VelMetaClass* MetaObject();                        \
  static const char* ClassName();                           \
  static const VelIID& ClassId();                           \
  static VelBaseUnknown* CreateItself();                    \
  VelMetaClass* GetMetaObject() const override;             \
  const char* IsA() const override;                         \
  int IsAKindOf(const char* name) const override;           \
                                                            \
 private:                                                   \
  static VelMetaClass* meta_object

// In the class's source file: the six registration values, the first being
// the class itself (its name is the class name).
#define VelImplementClass(Class, Kind, BaseMeta, Extends, Framework, Size)                    \
  VelMetaClass* Class::meta_object = nullptr;                                                 \
  VelMetaClass* Class::MetaObject() {                                                         \
    if (!meta_object)                                                                         \
      meta_object = fct_RetrieveMetaObject(#Class, (ENUMTypeOfClass)(Kind), (BaseMeta),       \
                                           (Extends), (Framework), (Size));                   \
    return meta_object;                                                                       \
  }                                                                                           \
  const char* Class::ClassName() { return MetaObject()->ClassName(); }                       \
  const VelIID& Class::ClassId() { return MetaObject()->ClassId(); }                         \
  VelBaseUnknown* Class::CreateItself() { return nullptr; }                                  \
  VelMetaClass* Class::GetMetaObject() const { return MetaObject(); }                        \
  const char* Class::IsA() const { return ClassName(); }                                     \
  int Class::IsAKindOf(const char* name) const { return MetaObject()->IsAKindOf(name) ? 1 : 0; }

// Pastes two tokens together (VEL_CAT expands its arguments first): the row macros name their
// static objects with it.
#define VEL_CAT2(a, b) a##b
// Pastes two tokens after expanding them.
#define VEL_CAT(a, b) VEL_CAT2(a, b)

// A BOA row for a component (kind 1): the object itself is the interface.
#define VelAddBOARow(Interface, Class)                                                        \
  VEL_EXPORT_C VelBaseUnknown* CreateBOA##Interface##Class(VelBaseUnknown* object,            \
                                                           VelBaseUnknown* second) {          \
    VelBaseUnknown* p = ToCreateBOA(object, second, Class::MetaObject(), Interface::ClassId(), \
                                    nullptr);                                                 \
    if (!p) return nullptr;                                                                   \
    return static_cast<Interface*>(static_cast<Class*>(p));                                   \
  }                                                                                           \
  static VelFillDictionary VEL_CAT(_velRow_##Interface##Class, __LINE__)(                    \
      Class::MetaObject(), Interface::MetaObject(), &CreateBOA##Interface##Class, nullptr, 1)

// A BOA row for a data extension (kind 2): the callback makes the extension.
#define VelAddBOAExtensionRow(Interface, Class)                                               \
  static VelBaseUnknown* _velMake##Interface##Class() { return new Class(); }                 \
  VEL_EXPORT_C VelBaseUnknown* CreateBOA##Interface##Class(VelBaseUnknown* object,            \
                                                           VelBaseUnknown* second) {          \
    VelBaseUnknown* p = ToCreateBOA(object, second, Class::MetaObject(), Interface::ClassId(), \
                                    &_velMake##Interface##Class);                            \
    if (!p) return nullptr;                                                                   \
    return static_cast<Interface*>(static_cast<Class*>(p));                                   \
  }                                                                                           \
  static VelFillDictionary VEL_CAT(_velRow_##Interface##Class, __LINE__)(                    \
      Class::MetaObject(), Interface::MetaObject(), &CreateBOA##Interface##Class, nullptr, 1)

// A TIE row: a separate adapter `TIE<Interface><Class>` forwards to the
// implementation. For a creation-factory extension (kind 3) the creation
// function makes a fresh, stateless extension object for the adapter.
#define VelAddTIERow(Interface, Class)                                                        \
  VEL_EXPORT_C VelBaseUnknown* CreateTIE##Interface##Class(VelBaseUnknown* object,            \
                                                           VelBaseUnknown* second) {          \
    return VelTieCreate<TIE##Interface<Class>, Class>(object, second);                       \
  }                                                                                           \
  static VelFillDictionary VEL_CAT(_velRow_##Interface##Class, __LINE__)(                    \
      Class::MetaObject(), Interface::MetaObject(), &CreateTIE##Interface##Class, nullptr, 1)

// Builds a TIE adapter of type Adapter on `object` (or, for a creation
// factory, on a new Class bound to `object`).
template <class Adapter, class Class>
VelBaseUnknown* VelTieCreate(VelBaseUnknown* object, VelBaseUnknown* second) {
  Class* implementation = nullptr;
  bool fresh = Class::MetaObject()->TypeOfClass() == CodeExtension;
  if (fresh) {
    implementation = new Class();
    if (object) implementation->_SetOuter(object, true);
  } else {
    if (!object) return nullptr;
    implementation = static_cast<Class*>(object);
  }
  Adapter* adapter = new Adapter();
  VelBaseUnknown* result = adapter->_Bind(implementation, second);
  if (fresh) implementation->Release();  // the adapter holds its own reference
  return result;
}

// The body every TIE adapter template shares: the state, Tie_ entry points
// and the meta-class built once per pair. Use inside
// `template <class T> class TIE<Interface> : public Interface`.
#define VelTieBody(Interface)                                                                \
 public:                                                                                     \
  TIE##Interface() = default;                                                                \
  ~TIE##Interface() override { Tie_Destruct(_tie); }                                         \
  VelBaseUnknown* _Bind(T* implementation, VelBaseUnknown* second) {                        \
    _impl = implementation;                                                                  \
    return Tie_Construct(this, _tie, implementation, second);                                \
  }                                                                                          \
  HRESULT QueryInterface(const VelIID& iid, void** out) override {                         \
    return Tie_Query(this, _tie, iid, out);                                                  \
  }                                                                                          \
  unsigned long AddRef() override { return Tie_AddRef(_tie); }                              \
  unsigned long Release() override { return Tie_Release(this, _tie); }                      \
  static VelMetaClass* TieMetaObject() {                                                     \
    static VelMetaClass* meta = new VelMetaClass(&Interface::ClassId(), #Interface,          \
                                                 Interface::MetaObject(), T::MetaObject(),   \
                                                 TypeOfClassTIE);                            \
    return meta;                                                                             \
  }                                                                                          \
  VelMetaClass* GetMetaObject() const override { return TieMetaObject(); }                  \
  const char* IsA() const override { return _impl->IsA(); }                                  \
  int IsAKindOf(const char* name) const override { return _impl->IsAKindOf(name); }         \
  T* TieImplementation() const { return _impl; }                                             \
                                                                                             \
 private:                                                                                    \
  VelTieState _tie;                                                                          \
  T* _impl = nullptr;                                                                        \
                                                                                             \
 public:

// Forwards one operation of a TIE adapter to the implementation.
#define VelTieForward(call) Tie_StackCtx::Run(_impl, [&] { return _impl->call; })

// Declares an interface's identifier and meta-class inside its body.
#define VelDeclareInterface                      \
 public:                                         \
  static VelMetaClass* MetaObject();             \
  static const VelIID& ClassId();                \
  static const char* ClassName()

// Implements them: the interface's name, identifier and base interface.
#define VelImplementInterface(Interface, IidValue, BaseInterface)                         \
  static const VelIID _velIid##Interface = IidValue;                                      \
  VelMetaClass* Interface::MetaObject() {                                                 \
    static VelMetaClass* meta = fct_RetrieveInterfaceMetaObject(                          \
        #Interface, _velIid##Interface, BaseInterface::MetaObject());                     \
    return meta;                                                                          \
  }                                                                                       \
  const VelIID& Interface::ClassId() { return _velIid##Interface; }                       \
  const char* Interface::ClassName() { return #Interface; }

#endif
