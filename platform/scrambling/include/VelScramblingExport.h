// The export macro of the scrambling library: the classes a program or the
// library's tests reach in libVelScrambling.
#ifndef VelScramblingExport_h
#define VelScramblingExport_h

// Marks a class or function as exported from the library.
#define VEL_SCRAMBLING_API __attribute__((visibility("default")))

#endif
