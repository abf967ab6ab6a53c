// Loads the component library that announces a class name, for creation by
// name of components of a library the program did not link. Private to the
// runtime.
#ifndef VelComponentLibraries_h
#define VelComponentLibraries_h

// Loads the libraries beside the runtime that announce `className` and were
// not loaded yet; true when one was loaded.
bool VelLoadComponentLibraryFor(const char* className);

#endif
