// Symbol visibility of the platform layer's shared libraries.
#ifndef VelExport_h
#define VelExport_h

#define VEL_RUNTIME_API __attribute__((visibility("default")))
#define VEL_EXPORT_C extern "C" __attribute__((visibility("default")))

#endif
