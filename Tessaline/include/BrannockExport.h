// The export macro of the library Brannock: the classes and functions a
// client reaches.
#ifndef BrannockExport_h
#define BrannockExport_h

// Marks a class or function as exported from the library.
#define BRANNOCK_API __attribute__((visibility("default")))

#endif
