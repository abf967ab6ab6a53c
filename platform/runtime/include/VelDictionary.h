// The runtime's dictionary: one row per pair of implementation class and
// interface, entered at load by a static VelFillDictionary object, and the
// adapters' entry points (ToCreateBOA, the Tie_ functions) that creation
// functions call.
#ifndef VelDictionary_h
#define VelDictionary_h

#include <atomic>

#include "VelBaseUnknown.h"
#include "VelExport.h"
#include "VelMetaClass.h"

// A creation function of a row: gives the interface of the row on behalf
// of `object` (with one reference), or null.
typedef VelBaseUnknown* (*VelCreateFunction)(VelBaseUnknown* object, VelBaseUnknown* second);
// The callback of ToCreateBOA: makes a new extension object, or null for a component.
typedef VelBaseUnknown* (*VelCreateCallback)();

// One dictionary row, entered when constructed and removed when destroyed.
class VEL_RUNTIME_API VelFillDictionary {
 public:
  // Enters the row (class, interface, creation function, its second argument, kind `one`: 1 BOA
  // component, 2 data extension, 3 creation-factory extension).
  VelFillDictionary(const VelMetaClass* classMeta, const VelMetaClass* interfaceMeta,
                    VelCreateFunction create, void* second, int one);
  ~VelFillDictionary();
  VelFillDictionary(const VelFillDictionary&) = delete;
  VelFillDictionary& operator=(const VelFillDictionary&) = delete;

 private:
  VelCreateFunction _create = nullptr;
};

// A row as the dictionary holds it.
struct VelDictionaryRow {
  // The implementation class.
  const VelMetaClass* classMeta;
  // The interface the row gives.
  const VelMetaClass* interfaceMeta;
  // Gives the interface on behalf of an object.
  VelCreateFunction create;
  // The creation function's second argument.
  void* second;
};

// The row of (class, interface identifier), or false.
VEL_RUNTIME_API bool VelFindDictionaryRow(const VelMetaClass* classMeta, const VelIID& iid,
                                          VelDictionaryRow* row);
// Every row of `classMeta` (of every class when null), in the order of
// registration; answers how many there are.
VEL_RUNTIME_API int VelListDictionaryRows(const VelMetaClass* classMeta, VelDictionaryRow* rows,
                                          int capacity);

// BOA: a component (null callback) answers itself; a data extension is made
// by the callback on the first query and kept for the object's life.
VEL_RUNTIME_API VelBaseUnknown* ToCreateBOA(VelBaseUnknown* object, VelBaseUnknown* second,
                                            const VelMetaClass* classMeta, const VelIID& iid,
                                            VelCreateCallback callback);

// The state of a TIE adapter: the implementation it forwards to and the
// adapter's own reference count.
struct VEL_RUNTIME_API VelTieState {
  // The implementation the adapter forwards to (one reference held).
  VelBaseUnknown* implementation = nullptr;
  // The adapter's own reference count.
  std::atomic<unsigned long> refCount{1};
};

// Binds a new TIE adapter to its implementation (taking one reference on it).
VEL_RUNTIME_API VelBaseUnknown* Tie_Construct(VelBaseUnknown* adapter, VelTieState& state,
                                              VelBaseUnknown* implementation,
                                              VelBaseUnknown* second);
// Gives back the adapter's reference on its implementation.
VEL_RUNTIME_API void Tie_Destruct(VelTieState& state);
// QueryInterface of a TIE adapter: the adapter itself for its own interface, else the
// implementation's answer.
VEL_RUNTIME_API HRESULT Tie_Query(VelBaseUnknown* adapter, VelTieState& state, const VelIID& iid,
                                  void** out);
// AddRef of a TIE adapter: its own count.
VEL_RUNTIME_API unsigned long Tie_AddRef(VelTieState& state);
// Release of a TIE adapter: the last one destroys the adapter and releases the implementation.
VEL_RUNTIME_API unsigned long Tie_Release(VelBaseUnknown* adapter, VelTieState& state);

// Runs one forwarded call of a TIE adapter on its implementation.
struct Tie_StackCtx {
  template <class Call>
  // Calls `call` (a forwarded operation of `implementation`) and answers its result.
  static auto Run(VelBaseUnknown* implementation, Call&& call) -> decltype(call()) {
    (void)implementation;
    return call();
  }
};

// The interface `iid` of `object`, answered from the dictionary: the class's
// rows along its base chain, the interfaces it derives from, then its
// extensions. VelBaseUnknown::QueryInterface calls this.
VEL_RUNTIME_API HRESULT VelQueryThroughDictionary(VelBaseUnknown* object, const VelIID& iid,
                                                  void** out);

// Makes a component by class name through its VelICreateInstance extension
// and gives its interface `iid` (one reference) in `out`, or a failure code
// and a null `out`. A class name not known yet is looked for in the
// component libraries beside the runtime's own library: a file
// "<library file>.components" in the folder "brannock/components" below the
// runtime's folder lists the class names that library offers, and the
// library is loaded then (never unloaded).
VEL_RUNTIME_API HRESULT VelInstantiateComponent(const char* className, const VelIID& iid,
                                                void** out);

#endif
