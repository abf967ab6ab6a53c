// When a recorded exchange began and how long it took, kept in the
// recording file beside its message streams, which stay as they are.
//
// The record storage holds a sub-storage "Timing" beside "Messages", with
// one stream per exchange, named as the exchange's message streams without
// their type ("0007_P" for "0007_P_Output" and "0007_P_Input";
// "LogoutProcessor" for "LogoutProcessor_Output"). The recording manager
// writes it in the same commit as the exchange's two records. A stream is
// 17 bytes:
//
//   version   1 byte    1
//   start     8 bytes   signed, little-endian: when the query began, wall
//                       clock, microseconds since the Unix epoch
//   duration  8 bytes   signed, little-endian: from the query's begin to the
//                       answer's end (for a forwarded exchange, from the
//                       query sent to the answer received), monotonic
//                       clock, microseconds
//
// A reader takes a stream of another size or version, or with a negative
// duration, as no timing for that exchange; recordings made before the
// timing was kept have no "Timing" storage at all.
#ifndef VelOmyExchangeTiming_h
#define VelOmyExchangeTiming_h

#include <cstddef>
#include <cstdint>
#include <string>

struct VelOmyExchangeTiming {
  // The sub-storage of the record storage that holds the timing streams.
  static constexpr const char* kStorageName = "Timing";
  // The version byte of this format.
  static constexpr unsigned char kVersion = 1;
  // The size of a timing stream in bytes.
  static constexpr size_t kSize = 17;

  // When the query began: wall clock, microseconds since the Unix epoch.
  int64_t startMicroseconds = 0;
  // How long the exchange took: monotonic clock, microseconds.
  int64_t durationMicroseconds = 0;

  // The 17 bytes of the stream.
  std::string Encode() const {
    std::string bytes(kSize, '\0');
    bytes[0] = char(kVersion);
    Put(&bytes[1], startMicroseconds);
    Put(&bytes[9], durationMicroseconds);
    return bytes;
  }

  // The timing held in `size` bytes; false when they are not a timing stream.
  static bool Decode(const char* data, size_t size, VelOmyExchangeTiming* out) {
    if (!data || size != kSize || static_cast<unsigned char>(data[0]) != kVersion) return false;
    VelOmyExchangeTiming timing;
    timing.startMicroseconds = Get(data + 1);
    timing.durationMicroseconds = Get(data + 9);
    if (timing.durationMicroseconds < 0) return false;
    if (out) *out = timing;
    return true;
  }

  // The timing stream's name for a message stream name: the name without
  // its last "_Output", "_Input" or "_CallStack"; "" for another name.
  static std::string StreamNameOf(const std::string& messageStreamName) {
    for (const char* type : {"_Output", "_Input", "_CallStack"}) {
      const std::string suffix(type);
      const std::string& name = messageStreamName;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name.substr(0, name.size() - suffix.size());
    }
    return std::string();
  }

 private:
  static void Put(char* to, int64_t value) {
    const uint64_t bits = uint64_t(value);
    for (int i = 0; i < 8; ++i) to[i] = char((bits >> (8 * i)) & 0xFF);
  }
  static int64_t Get(const char* from) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(static_cast<unsigned char>(from[i])) << (8 * i);
    return int64_t(bits);
  }
};

#endif
