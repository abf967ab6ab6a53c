// A new universally unique identifier (random, version 4) and its bytes.
#ifndef VelUuid_h
#define VelUuid_h

#include <cstdint>

#include "VelExport.h"

class VEL_RUNTIME_API VelUuid {
 public:
  VelUuid();  // a new identifier
  // Copies the 16 bytes into `bytes`.
  void get(uint8_t bytes[16]) const;
  // The 16 bytes, valid as long as the object.
  const uint8_t* Bytes() const { return _bytes; }

 private:
  uint8_t _bytes[16];
};

#endif
