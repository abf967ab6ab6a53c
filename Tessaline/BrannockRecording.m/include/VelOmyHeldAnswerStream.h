// An answer held whole in memory and handed to its reader in whatever
// pieces it asks for, by the rules of the live tubes' answer streams: a
// binary read in pieces answers S_OK while bytes of it are left and
// S_FALSE with its last piece (a binary of 0 bytes: S_FALSE and nothing);
// a binary asked for when the next item is of another kind (or none is
// left) answers S_FALSE right after a binary, E_FAIL otherwise; EndStream
// answers S_FALSE when items were left unread. So the reader of a recorded
// or compared answer sees the same items, sizes and result codes as the
// reader of the live one.
//
// Held from a source, the answer is read whole from it at the first
// BeginStream (so that whatever records the source's items records each
// binary whole, whatever pieces the reader asks for), and EndStream ends
// the source too: a failure there (the exchange not stored) is its result.
#ifndef VelOmyHeldAnswerStream_h
#define VelOmyHeldAnswerStream_h

#include "BrannockRecordingExport.h"
#include "VelComSidlRecord.h"
#include "VelIComSidlInputStream.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmyHeldAnswerStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // The answer `items`.
  explicit VelOmyHeldAnswerStream(VelComSidlMessage items);
  // The answer of `source` (a reference of its own), which must tell the
  // bytes it has left exactly, as the live tubes do.
  explicit VelOmyHeldAnswerStream(VelIComSidlInputStream* source);
  ~VelOmyHeldAnswerStream() override;

  // Reads every item left in the begun stream `source`, which tells the
  // bytes it has left exactly (0 at its end), into `items`, each binary in
  // one read. S_OK; a read's failure code, or E_FAIL for an item of no
  // kind it can read, with the items before it in `items`.
  static HRESULT ReadWhole(VelIComSidlInputStream* source, VelComSidlMessage* items);

  // The items held (none before the first BeginStream of an answer held
  // from a source).
  const VelComSidlMessage& Items() const { return _items; }

  HRESULT BeginStream() override;
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  const VelComSidlItem* _Next(VelComSidlItemKind kind) const;
  void _Advance();

  VelComSidlMessage _items;
  VelIComSidlInputStream* _source = nullptr;
  bool _filled = false;
  bool _begun = false;
  bool _lastWasBinary = false;
  bool _sourceEnded = false;
  HRESULT _sourceEnd = S_OK;  // the source's EndStream, called once
  size_t _next = 0;        // the item the reader is at
  size_t _offset = 0;      // bytes of it given already (a binary read in pieces)
  uint64_t _left = 0;      // the encoded bytes of the items from _next on
};

#endif
