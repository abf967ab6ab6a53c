// Smart pointers: a _var holds at most one interface pointer and one
// reference on it. Using a null _var as a pointer is the runtime's
// null-pointer error (ThrowErrorNullVar).
#ifndef VelVar_h
#define VelVar_h

#include <type_traits>

#include "VelBaseUnknown.h"
#include "VelExport.h"

// The runtime's null-pointer error: a fatal report.
[[noreturn]] VEL_RUNTIME_API void ThrowErrorNullVar();

// A typed _var on interface I (I derives from VelBaseUnknown and declares
// a static ClassId()). Built from a pointer of another type, it queries I.
template <class I>
class VelVar {
 public:
  VelVar() = default;
  // A null _var.
  VelVar(std::nullptr_t) {}
  // Takes one new reference on `p` (null gives a null _var).
  VelVar(I* p) : _p(p) {
    if (_p) _p->AddRef();
  }
  template <class U, class = std::enable_if_t<!std::is_convertible_v<U*, I*>>>
  // Queries interface I of `p` and holds the reference it gives, or is null when `p` offers none.
  explicit VelVar(U* p) : _p(__CastTo(p)) {}
  template <class U>
  // Queries interface I of what `other` holds.
  explicit VelVar(const VelVar<U>& other) : VelVar(other.GetPointer()) {}
  // Each copy takes its own reference.
  VelVar(const VelVar& other) : VelVar(other._p) {}
  // Takes over the reference of `other`, which becomes null.
  VelVar(VelVar&& other) noexcept : _p(other._p) { other._p = nullptr; }
  ~VelVar() {
    if (_p) _p->Release();
  }

  // Each assignment releases the reference held before and holds the new one (a new reference, or
  // the one moved in).
  VelVar& operator=(const VelVar& other) { return *this = other._p; }
  VelVar& operator=(VelVar&& other) noexcept {
    if (this != &other) {
      I* old = _p;
      _p = other._p;
      other._p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  VelVar& operator=(I* p) {
    if (p) p->AddRef();
    I* old = _p;
    _p = p;
    if (old) old->Release();
    return *this;
  }
  VelVar& operator=(std::nullptr_t) { return *this = static_cast<I*>(nullptr); }

  // The interface; a null _var is the runtime's null-pointer error (a fatal report).
  I* operator->() const {
    if (!_p) ThrowErrorNullVar();
    return _p;
  }
  // The interface, as for operator->.
  I& operator*() const {
    if (!_p) ThrowErrorNullVar();
    return *_p;
  }
  // The interface held, or null; no reference is given.
  I* GetPointer() const { return _p; }
  // True when it holds an interface.
  explicit operator bool() const { return _p != nullptr; }
  // True when it is null.
  bool operator!() const { return _p == nullptr; }
  // Each compares with null.
  bool operator==(std::nullptr_t) const { return _p == nullptr; }
  bool operator!=(std::nullptr_t) const { return _p != nullptr; }

  // Hands the reference out (for an out-parameter) and leaves the _var null.
  I* Detach() {
    I* p = _p;
    _p = nullptr;
    return p;
  }
  // A _var that takes over the one reference of a new object (or another
  // reference the caller owns), so that nothing has to release it by hand:
  //   auto tube = VelIComSidlStreamTube_var::Adopt(new VelOmyTubeEnveloppe(live));
  static VelVar Adopt(I* p) {
    VelVar adopted;
    adopted._p = p;
    return adopted;
  }
  // Takes over a reference the caller already owns.
  void Attach(I* p) {
    I* old = _p;
    _p = p;
    if (old) old->Release();
  }

  // The interface I of `p` with a new reference, or null when it offers none.
  template <class U>
  static I* __CastTo(U* p) {
    if (!p) return nullptr;
    void* out = nullptr;
    if (FAILED(p->QueryInterface(I::ClassId(), &out))) return nullptr;
    return static_cast<I*>(static_cast<VelBaseUnknown*>(out));
  }

 private:
  I* _p = nullptr;
};

// Holds one reference on any component.
typedef VelVar<VelBaseUnknown> VelBaseUnknown_var;

#endif
