// The record that carries one message of a live tube over a connection: the
// typed items of a query or an answer, encoded in a fixed little-endian
// layout and sent as one length-prefixed frame.
//
//   frame  := length (4 bytes, little-endian, the size of the body) body
//   body   := kind (1 byte: 'Q' query, 'A' answer, 'E' error) item* 0x05
//   item   := 0x01 double (8 bytes) | 0x02 int (4 bytes)
//           | 0x03 count (4 bytes) UTF-8 bytes | 0x04 count (4 bytes) raw bytes
//
// A body must end exactly with its end tag; every count is checked against
// what is left, so a damaged or truncated body is refused, never overrun.
#ifndef VelComSidlRecord_h
#define VelComSidlRecord_h

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VelResult.h"

#include "VelCommExport.h"

// The tag of an item in a record body.
enum VelComSidlItemKind : uint8_t {
  VelComSidlDoubleItem = 1,
  VelComSidlIntItem = 2,
  VelComSidlStringItem = 3,
  VelComSidlBinaryItem = 4,
};

// The tag after the last item of a body.
constexpr uint8_t kVelComSidlEndTag = 5;
// The kind byte of a query record.
constexpr uint8_t kVelComSidlQueryRecord = 'Q';
// The kind byte of an answer record.
constexpr uint8_t kVelComSidlAnswerRecord = 'A';
// The kind byte of the server's error record (one string: the reason).
constexpr uint8_t kVelComSidlErrorRecord = 'E';
// The largest body a tube or server accepts unless told otherwise.
constexpr uint32_t kVelComSidlDefaultMaxRecord = 16u << 20;

// One typed item: a double, an int, a string (UTF-8) or a binary block.
struct VEL_COMM_API VelComSidlItem {
  // What the item holds.
  VelComSidlItemKind kind = VelComSidlIntItem;
  // The value of a double item.
  double doubleValue = 0;
  // The value of an int item.
  int32_t intValue = 0;
  std::string bytes;  // the string's UTF-8 or the binary's bytes

  // Each makes an item of its kind with the value given.
  static VelComSidlItem Double(double v);
  static VelComSidlItem Int(int32_t v);
  static VelComSidlItem String(std::string utf8);
  static VelComSidlItem Binary(std::string data);
  // The size of the item in a body.
  size_t EncodedSize() const;
  // True when kind and value are the same (a double compared by its bits).
  bool operator==(const VelComSidlItem& other) const;
};

// The items of one record, in order.
typedef std::vector<VelComSidlItem> VelComSidlMessage;

// The size of a body holding `message` (kind byte and end tag included).
VEL_COMM_API size_t VelComSidlBodySize(const VelComSidlMessage& message);
// Appends the frame (length and body) of `message` to `out`.
VEL_COMM_API void VelComSidlEncodeFrame(uint8_t kind, const VelComSidlMessage& message,
                                        std::string& out);
// Reads the length of a frame from its first four bytes.
VEL_COMM_API uint32_t VelComSidlFrameLength(const unsigned char header[4]);
// Decodes one body into a list of items (an object per item: for tests and
// tools; the tubes and the server read bodies in place with
// VelComSidlRecordReader). S_OK with its kind and items; E_FAIL for a body
// that is empty, truncated, has an unknown tag, a count past its end, or
// bytes after its end tag (kind and message then hold nothing meaningful).
VEL_COMM_API HRESULT VelComSidlDecodeBody(const char* data, size_t size, uint8_t* kind,
                                          VelComSidlMessage* message);

// The echo answer as a list: every item of the query, in order, unchanged
// (what the loopback tube and the server answer).
VEL_COMM_API VelComSidlMessage VelComSidlEchoAnswer(const VelComSidlMessage& query);

#endif
