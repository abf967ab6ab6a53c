// Symbol visibility of the virtual-vault library.
#ifndef VelVVSExport_h
#define VelVVSExport_h

#define VEL_VAULT_API __attribute__((visibility("default")))

#endif
