// The secret keys of the scrambling, by key number, read from a keyring file.
// The file is named by the setting BRANNOCK_SCRAMBLING_KEYRING (or given by
// a program's option) and is refused unless it is a regular file of the
// user that reads it, readable and writable by that user only. Each line
// holds a key number and its 32-byte key in hexadecimal:
//
//   # comment
//   7 3f1c...(64 hexadecimal digits)
//
// No key is built in, and no key or line of the file ever appears in a
// message: failures name the file and the line number only. The keys are
// wiped from memory when the keyring is destroyed.
#ifndef VelPLMKeyring_h
#define VelPLMKeyring_h

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "VelResult.h"
#include "VelScramblingExport.h"


class VEL_SCRAMBLING_API VelPLMKeyring {
 public:
  static constexpr size_t kKeyBytes = 32;
  // The name of the setting (an environment variable) that names the file.
  static constexpr const char* kSetting = "BRANNOCK_SCRAMBLING_KEYRING";

  VelPLMKeyring() = default;
  ~VelPLMKeyring();
  VelPLMKeyring(const VelPLMKeyring&) = delete;
  VelPLMKeyring& operator=(const VelPLMKeyring&) = delete;

  // Reads the keys of the file at `path`, replacing those held. S_OK; on
  // failure E_FAIL (E_INVALIDARG for a malformed file), nothing held, and
  // the reason in `why`.
  HRESULT Load(const std::string& path, std::string* why);
  // Load of the file named by the setting; E_FAIL when it is not set.
  HRESULT LoadFromSetting(std::string* why);

  // The key of `number` (kKeyBytes bytes), or null.
  const unsigned char* Find(unsigned int number) const;
  size_t Size() const { return _keys.size(); }

 private:
  void _Wipe();

  std::map<unsigned int, std::array<unsigned char, kKeyBytes>> _keys;
};

#endif
