// The common base of the output streams that watch a query as it is written.
// A query may open with a Norv session header: an integer kind (1, 2 or 3),
// an integer count n, then n counted strings or binaries (n + 4 for kinds 2
// and 3); a count that leaves no counted item (or fewer than none) ends the
// header with the count. The base follows the written items with a small
// state machine, refuses items out of sequence and hands every accepted item
// to one of six hooks; inside a hook, IsNorvSession() says whether the item
// belongs to the header or to the query that follows it.
#ifndef VelOmyOutputStreamNorvSessionQuarnDetector_h
#define VelOmyOutputStreamNorvSessionQuarnDetector_h

#include "VelIComSidlOutputStream.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyOutputStreamNorvSessionQuarnDetector : public VelIComSidlOutputStream {
 public:
  VelOmyOutputStreamNorvSessionQuarnDetector();
  ~VelOmyOutputStreamNorvSessionQuarnDetector() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 protected:
  // Each receives an accepted item with its arguments unchanged; its result
  // is the result of the public operation.
  virtual HRESULT DoBeginStream() = 0;
  virtual HRESULT DoWriteDouble(double value) = 0;
  virtual HRESULT DoWriteInt(int value) = 0;
  virtual HRESULT DoWriteString(const VelUnicodeString& value) = 0;
  virtual HRESULT DoWriteBinary(const char* data, int length) = 0;
  virtual HRESULT DoEndStream() = 0;

  // True while the item in hand is part of the session header (its kind,
  // its count, its counted items); false past the header. Before the first
  // item of a stream there is nothing to answer about: it reports and
  // answers false.
  bool IsNorvSession() const;

  // Where the recognition stands (0 to 4: created, begun, kind written,
  // counted items being written, past the header) and how many counted
  // items the header still expects; for analysers that need more than
  // IsNorvSession, and for checks.
  unsigned int GetNorvState() const { return _state; }
  // How many counted items the header still expects (see GetNorvState).
  unsigned int GetNorvRemaining() const { return _remaining; }

 private:
  // Where the writer stands in the item sequence.
  enum : unsigned int {
    kStateCreated = 0,  // BeginStream not yet called
    kStateBegun = 1,    // begun, nothing written since
    kStateKind = 2,     // the header kind has been written
    kStateCounted = 3,  // the count has been written; counted items follow
    kStateQuarn = 4,    // past the header, or no header: the query proper
  };

  // Shared by WriteString and WriteBinary, which follow the same rows.
  template <class Forward>
  HRESULT _WriteCountable(Forward forward);

  unsigned int _state;
  unsigned int _remaining;  // counted items still expected in state 3
  int _kind;
};

#endif
