// The export macro of the communication-stream library (VelComm).
#ifndef VelCommExport_h
#define VelCommExport_h

// Marks a class or function as exported from the library.
#define VEL_COMM_API __attribute__((visibility("default")))

#endif
