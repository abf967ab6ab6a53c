// Result codes as people read them in an error line: by name.
#ifndef ResultName_h
#define ResultName_h

#include <string>

#include "VelResult.h"

// "E_UNEXPECTED", "S_FALSE", ...; a code without a name as 0x%08x.
std::string ResultName(HRESULT code);

#endif
