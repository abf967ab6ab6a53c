// "-" given for an input file means standard input. A recording is read by
// SQLite, which needs a file it can open by name and seek in: a regular
// file on standard input is opened again as /proc/self/fd/0 (the file
// itself); a pipe is copied once into a temporary file, removed when the
// process ends or is stopped by a signal. Every later "-" of the same run
// means the same bytes.
#ifndef StandardInput_h
#define StandardInput_h

#include <string>

// The path to open for the input `path`: itself, or for "-" the file that
// holds standard input. "" with `reason` set when standard input cannot be
// read or copied.
std::string InputPath(const std::string& path, std::string* reason);

#endif
