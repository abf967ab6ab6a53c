// The export macro of the storage runtime (VelStorage).
#ifndef VelStorageExport_h
#define VelStorageExport_h

// Marks a class or function as exported from the library.
#define VEL_STORAGE_API __attribute__((visibility("default")))

#endif
