// Symbol visibility of the platform layer's shared libraries.
#ifndef VelExport_h
#define VelExport_h

#define VEL_RUNTIME_API __attribute__((visibility("default")))
// Marks a function with C linkage as exported from its library (the registry rows' creation
// functions).
#define VEL_EXPORT_C extern "C" __attribute__((visibility("default")))

#endif
