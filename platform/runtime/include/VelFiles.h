// Files and folders. Files are reached through 32-bit handles; a handle
// that is not open gives E_INVALIDARG, never a crash.
#ifndef VelFiles_h
#define VelFiles_h

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VelExport.h"
#include "VelResult.h"
#include "VelUnicodeString.h"

// The platform's path separator.
#define VEL_PATH_SEPARATOR '/'

// Opens `path` with a standard mode text ("r", "w", "a", "rb", ...); gives a
// non-zero handle, or 0 and a failure code.
VEL_RUNTIME_API HRESULT VelFOpen(const VelUnicodeString& path, const char* mode, uint32_t* handle);
// Writes `length` bytes after those written before; gives the number written.
VEL_RUNTIME_API HRESULT VelFWrite(uint32_t handle, const void* data, size_t length, size_t* written);
// Closes the handle; E_INVALIDARG for a handle that is not open. The handle must not be used
// afterwards.
VEL_RUNTIME_API HRESULT VelFClose(uint32_t handle);

// Appends `length` bytes to a standard I/O stream opened for appending, in
// one system write after what the stream buffers: writers of other streams
// on the same file, in this process or others, never land inside them.
VEL_RUNTIME_API HRESULT VelFAppend(FILE* file, const void* data, size_t length);

// Makes the folder; an existing folder is success.
VEL_RUNTIME_API HRESULT VelCreateDirectory(const VelUnicodeString& path);
// Makes a folder for this user's files alone (owner-only when made); an
// existing one is success only when it is a real folder, not a symbolic
// link, owned by this user: E_ACCESSDENIED otherwise.
VEL_RUNTIME_API HRESULT VelCreatePrivateDirectory(const VelUnicodeString& path);
// Makes `path` an empty owner-only file (mode 0600), emptying one of this
// user's; a symbolic link at `path` is refused (E_ACCESSDENIED).
VEL_RUNTIME_API HRESULT VelCreatePrivateFile(const VelUnicodeString& path);
// Opens an existing file for appending, close-on-exec, refusing a symbolic
// link at `path`; null when it cannot be opened.
VEL_RUNTIME_API FILE* VelOpenForAppending(const VelUnicodeString& path);
// Joins a folder and a name with the platform's separator.
VEL_RUNTIME_API VelUnicodeString VelMakePath(const VelUnicodeString& folder,
                                             const VelUnicodeString& name);
// 0 when `path` is accessible with `mode` (0 exists, 2 write, 4 read, 6 both), else -1.
VEL_RUNTIME_API int VelFileAccess(const VelUnicodeString& path, int mode);

// What the platform knows of a file.
struct VelFileInfo {
  uint32_t mode;     // type bits (mask 0xF000: 0x4000 folder, 0x8000 file) and permissions
  uint64_t size;     // bytes
  int64_t modified;  // seconds since the epoch
};
// Fills `info` for `path` (a symbolic link is followed); a failure code when the file cannot be
// examined.
VEL_RUNTIME_API HRESULT VelGetFileInfo(const VelUnicodeString& path, VelFileInfo* info);

#endif
