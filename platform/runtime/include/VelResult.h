// Result codes of the component runtime. Every operation of a component
// answers one of these 32-bit codes; negative values are failures.
#ifndef VelResult_h
#define VelResult_h

#include <cstdint>

typedef int32_t HRESULT;

// Success.
#define S_OK ((HRESULT)0)
// Success with a negative answer (nothing left, nothing to do).
#define S_FALSE ((HRESULT)1)
// A failure with no more particular code.
#define E_FAIL ((HRESULT)0x80004005)
// A call out of order or a broken precondition (reported).
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
// The operation is not offered by this object.
#define E_NOTIMPL ((HRESULT)0x80004001)
// An argument is not acceptable (null, out of range, a path that cannot be used).
#define E_INVALIDARG ((HRESULT)0x80070057)
// The object offers no such interface.
#define E_NOINTERFACE ((HRESULT)0x80004002)
// Memory could not be had.
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
// The operation is not allowed (rights, a read-only file or handle).
#define E_ACCESSDENIED ((HRESULT)0x80070005)

// True for a success code (S_OK, S_FALSE).
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// True for a failure code (negative).
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#endif
