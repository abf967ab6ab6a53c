// Reading the keyring file: the owner and mode are checked on the opened
// file itself, so that the file checked is the file read.
#include "VelPLMKeyring.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VelSystem.h"

namespace {

// A keyring of many thousand keys is far below this; anything larger is not one.
constexpr off_t kMaxFileBytes = 1 << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads the whole file into `bytes` after checking what it is.
HRESULT ReadChecked(const std::string& path, std::string& bytes, std::string* why) {
  // Without O_NONBLOCK a named pipe would hold the open until a writer came,
  // before it could be refused; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *why = "cannot open the keyring " + path + ": " + std::strerror(errno);
    return E_FAIL;
  }
  struct stat st {};
  HRESULT hr = S_OK;
  if (::fstat(fd, &st) != 0) {
    *why = "cannot examine the keyring " + path + ": " + std::strerror(errno);
    hr = E_FAIL;
  } else if (!S_ISREG(st.st_mode)) {
    *why = "the keyring " + path + " is not a regular file";
    hr = E_FAIL;
  } else if (st.st_uid != ::geteuid()) {
    *why = "the keyring " + path + " belongs to another user";
    hr = E_FAIL;
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    *why = "the keyring " + path + " may be read or changed by others than its owner (mode " +
           mode + "); allow its owner only (chmod 600)";
    hr = E_FAIL;
  } else if (st.st_size > kMaxFileBytes) {
    *why = "the keyring " + path + " is too large to be a keyring";
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // What was read so far is not the keyring: a key past it would
        // read as unknown instead of the failure it is.
        *why = "cannot read the keyring " + path + ": " + std::strerror(errno);
        hr = E_FAIL;
        break;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    bytes.resize(SUCCEEDED(hr) ? done : 0);
  }
  ::close(fd);
  return hr;
}

}  // namespace

VelPLMKeyring::~VelPLMKeyring() { _Wipe(); }

void VelPLMKeyring::_Wipe() {
  for (auto& entry : _keys) sodium_memzero(entry.second.data(), entry.second.size());
  _keys.clear();
}

const unsigned char* VelPLMKeyring::Find(unsigned int number) const {
  auto it = _keys.find(number);
  return it == _keys.end() ? nullptr : it->second.data();
}

HRESULT VelPLMKeyring::LoadFromSetting(std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  const char* path = VelGetEnv(kSetting);
  if (!path || !*path) {
    _Wipe();
    *why = std::string("no scrambling keyring: the setting ") + kSetting + " is not set";
    return E_FAIL;
  }
  return Load(path, why);
}

HRESULT VelPLMKeyring::Load(const std::string& path, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  _Wipe();
  std::string bytes;
  HRESULT hr = ReadChecked(path, bytes, why);
  if (FAILED(hr)) {
    sodium_memzero(bytes.data(), bytes.size());
    return hr;
  }

  std::map<unsigned int, std::array<unsigned char, kKeyBytes>> keys;
  size_t position = 0;
  for (int line = 1; position < bytes.size() && SUCCEEDED(hr); ++line) {
    size_t end = bytes.find('\n', position);
    if (end == std::string::npos) end = bytes.size();
    size_t i = position;
    position = end + 1;
    while (i < end && Blank(bytes[i])) ++i;
    if (i == end || bytes[i] == '#') continue;

    const std::string where = "line " + std::to_string(line) + " of the keyring " + path;
    unsigned long long number = 0;
    size_t digits = 0;
    while (i < end && bytes[i] >= '0' && bytes[i] <= '9' && digits < 11) {
      number = number * 10 + unsigned(bytes[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || number > 0xFFFFFFFFull || i == end || !Blank(bytes[i])) {
      *why = where + " does not begin with a key number (0 to 4294967295) and a blank";
      hr = E_INVALIDARG;
      break;
    }
    while (i < end && Blank(bytes[i])) ++i;
    std::array<unsigned char, kKeyBytes> key{};
    size_t n = 0;
    while (i + 1 < end && n < kKeyBytes && HexValue(bytes[i]) >= 0 && HexValue(bytes[i + 1]) >= 0) {
      key[n++] = static_cast<unsigned char>(HexValue(bytes[i]) * 16 + HexValue(bytes[i + 1]));
      i += 2;
    }
    // A comment may follow the key: `7 <64 hex>   # comment`.
    const size_t afterKey = i;
    while (i < end && Blank(bytes[i])) ++i;
    if (i < end && bytes[i] == '#' && (i > afterKey || afterKey == end)) i = end;
    if (n != kKeyBytes || i != end) {
      *why = where + " does not hold a key of 64 hexadecimal digits after its number";
      hr = E_INVALIDARG;
    } else if (!keys.emplace(unsigned(number), key).second) {
      *why = where + " gives key number " + std::to_string(number) + " a second time";
      hr = E_INVALIDARG;
    }
    sodium_memzero(key.data(), key.size());
  }
  sodium_memzero(bytes.data(), bytes.size());
  if (SUCCEEDED(hr) && keys.empty()) {
    *why = "the keyring " + path + " holds no key";
    hr = E_INVALIDARG;
  }
  if (FAILED(hr)) {
    for (auto& entry : keys) sodium_memzero(entry.second.data(), entry.second.size());
    return hr;
  }
  _keys.swap(keys);
  return S_OK;
}
