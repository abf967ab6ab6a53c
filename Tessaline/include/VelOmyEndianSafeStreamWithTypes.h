// The typed record format of recorded queries and answers, written to and
// read from a storage stream. A record is a one-byte byte-order mark, then
// tagged items (a tag byte and its payload in the writer's byte order), then
// the end tag 5:
//
//   1 double  8 bytes
//   2 int     4 bytes
//   3 string  16-bit byte count, then that many bytes of UTF-8
//   4 binary  32-bit signed byte count, then that many raw bytes
//   5 end     nothing; nothing after it is read
//
// One object serves one record in one direction. A writer calls WriteEndian,
// writes items and destroys the object, which closes the record with the end
// tag. A reader calls ReadEndian and reads items, or calls Extract once.
// Every count in a record is untrusted: a count that runs past the data, or
// a negative one, is a damaged record and fails the read.
#ifndef VelOmyEndianSafeStreamWithTypes_h
#define VelOmyEndianSafeStreamWithTypes_h

#include "VelIComSidlOutputStream.h"
#include "VelOmyStreamHandler.h"
#include "VelUnicodeString.h"
#include "VelVar.h"
#include "VelWOmxBinaryStream.h"

#ifndef BRANNOCK_API
#define BRANNOCK_API __attribute__((visibility("default")))
#endif

// The tag of one item.
enum VelOmyEndianSafeStreamDataType {
  VelOmyEndianSafeStreamDouble = 1,
  VelOmyEndianSafeStreamInt = 2,
  VelOmyEndianSafeStreamString = 3,
  VelOmyEndianSafeStreamBinary = 4,
  VelOmyEndianSafeStreamEnd = 5
};

class BRANNOCK_API VelOmyEndianSafeStreamWithTypes {
 public:
  // Binds to the handler's stream and positions it at its start (a fatal
  // report when that fails, also for a null handler).
  explicit VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream);
  // Closes the record with the end tag when this object wrote its mark.
  ~VelOmyEndianSafeStreamWithTypes();
  VelOmyEndianSafeStreamWithTypes(const VelOmyEndianSafeStreamWithTypes&) = delete;
  VelOmyEndianSafeStreamWithTypes& operator=(const VelOmyEndianSafeStreamWithTypes&) = delete;

  HRESULT WriteEndian();
  HRESULT ReadEndian();

  // Each write stores one whole item or, on failure, nothing of it.
  HRESULT WriteDouble(double value);
  HRESULT WriteInt(int value);
  // A text of more than 65535 bytes of UTF-8 is refused (E_INVALIDARG).
  HRESULT WriteString(const VelUnicodeString& value);
  // A negative length, or null data with a length, is refused (E_INVALIDARG).
  HRESULT WriteBinary(const char* data, int length);

  // The next item, which must be of the kind asked: E_FAIL and nothing
  // consumed when it is of another kind.
  HRESULT ReadDouble(double& value);
  HRESULT ReadInt(int& value);
  HRESULT ReadString(VelUnicodeString& value);
  // The next bytes of the current or next binary item: S_OK when more bytes
  // of the item follow, S_FALSE when the item is exhausted (and, right after
  // a binary item, when the next item is of another kind); `count` may be null.
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count);
  // S_OK when another item follows, E_FAIL at the end.
  HRESULT StillHaveSomethigToRead();
  // Replays the whole record into `output`, from BeginStream to EndStream.
  // On a failing read or write, the output is left begun.
  HRESULT Extract(VelIComSidlOutputStream* output);

 private:
  HRESULT _WriteDataType(int tag);
  // Writes one whole item from `size` bytes already laid out.
  HRESULT _WriteItem(const void* item, size_t size);
  HRESULT _ReadDataType();
  HRESULT _CheckDataType(int expected);
  HRESULT _ReadBinaryLength();
  HRESULT _ReadDouble(double& value);
  HRESULT _ReadInt(int& value);
  HRESULT _ReadString(VelUnicodeString& value);
  HRESULT _ReadBinary(char* buffer, unsigned int n);
  // Reads `size` bytes of an item in place (tag included) when the stream
  // holds them in memory and the next tag is `tag`; null otherwise.
  const char* _PeekItem(int tag, size_t size);
  // A count that is cut short or runs past the data: reported, and nothing
  // more of the record is read. Answers `failure`.
  HRESULT _Damaged(int line, const char* what, HRESULT failure);

  VelVar<VelOmyStreamHandler> _Handler;
  VelOmsStreamHelper _StreamHelper;
  int _Remaining = 0;
  int _Pending = 0;
  bool _Writing = false;
  bool _LastWasBinary = false;
};

#endif
