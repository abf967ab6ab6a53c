// An output stream that keeps every item written to it, in order, and
// knows how many leading items form a Norv session header: an integer kind
// 1, 2 or 3, an integer count n, then n strings or binaries (n + 4 for
// kinds 2 and 3), the rule of the session detector. The query proper is
// what follows. Unlike the analysers it refuses nothing: a query that does
// not open with a whole header has none, and all of it is the query
// proper. Used to hold a query or an answer for matching and comparing,
// and told when the stream ends. Every write is one item, an empty binary
// too (the live tubes send it as one).
#ifndef VelOmyExchangeItems_h
#define VelOmyExchangeItems_h

#include <functional>
#include <string>

#include "BrannockRecordingExport.h"
#include "VelComSidlRecord.h"
#include "VelIComSidlOutputStream.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmyExchangeItems : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // Called once, when the stream ends; its result is EndStream's.
  typedef std::function<HRESULT(VelOmyExchangeItems&)> EndHook;

  // Collects the items written; `onEnd` is called when the stream ends. One reference for the
  // creator.
  explicit VelOmyExchangeItems(EndHook onEnd = EndHook());
  ~VelOmyExchangeItems() override;

  // The items written so far.
  const VelComSidlMessage& Items() const { return _items; }
  // How many leading items are the session header (0 without one).
  size_t HeaderLength() const { return HeaderLengthOf(_items); }
  // How many leading items of `items` are a session header (0 without one).
  static size_t HeaderLengthOf(const VelComSidlMessage& items);
  // True once EndStream was called.
  bool Ended() const { return _ended; }
  // The bytes of the items' values (4 per int, 8 per double).
  size_t ValueBytes() const { return _valueBytes; }

  // Writes `items` into `out` as one stream, Begin to End; the first failure.
  static HRESULT WriteAll(VelIComSidlOutputStream* out, const VelComSidlMessage& items);
  // One item as a short readable text ("int 7", "binary 12 bytes \"sel...\"").
  static std::string Describe(const VelComSidlItem& item);
  // The first position (from 0) at which the items after the two headers
  // differ, or -1 when they are the same; positions count from the start
  // of `a`'s body.
  static long FirstDifference(const VelComSidlMessage& a, size_t aSkip, const VelComSidlMessage& b,
                              size_t bSkip);

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  HRESULT _Keep(VelComSidlItem item, size_t bytes);

  VelComSidlMessage _items;
  bool _begun = false;
  size_t _valueBytes = 0;
  bool _ended = false;
  EndHook _onEnd;
};

#endif
