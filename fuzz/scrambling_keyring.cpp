// Fuzzes the keyring reader, outside bytes: the input is written as a
// keyring file readable by its owner only and read. Reading must succeed
// with at least one key and no reason, or fail with a reason and no key.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VelPLMKeyring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char name[] = "/tmp/scrambling-keyring-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || fchmod(fd, 0600) != 0) std::abort();
  if (size && write(fd, data, size) != ssize_t(size)) std::abort();
  close(fd);

  VelPLMKeyring keyring;
  std::string why;
  const HRESULT hr = keyring.Load(path, &why);
  if (SUCCEEDED(hr)) {
    if (keyring.Size() == 0 || !why.empty()) std::abort();
  } else {
    if (keyring.Size() != 0 || why.empty()) std::abort();
  }
  return 0;
}
