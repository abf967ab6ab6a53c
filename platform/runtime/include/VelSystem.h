// The process and its environment.
#ifndef VelSystem_h
#define VelSystem_h

#include "VelExport.h"

VEL_RUNTIME_API int VelGetProcessId();
// The value of the environment variable `name`, or null when unset.
VEL_RUNTIME_API const char* VelGetEnv(const char* name);

#endif
