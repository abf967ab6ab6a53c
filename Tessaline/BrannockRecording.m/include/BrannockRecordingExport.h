// The export macro of the library BrannockRecording: the classes and
// functions a client reaches.
#ifndef BrannockRecordingExport_h
#define BrannockRecordingExport_h

// Marks a class or function as exported from the library.
#define BRANNOCK_RECORDING_API __attribute__((visibility("default")))

#endif
