// The common part of the live tubes: the query stream that collects a
// query's items and sends them when it ends, the answer stream that serves
// the answer's items, and the tube that hands both out. A live tube keeps
// the answer of its last query until an answer stream takes it.
#ifndef VelComSidlLiveTube_h
#define VelComSidlLiveTube_h

#include "VelComSidlRecord.h"
#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelIComSidlStreamTube.h"

class VelComSidlLiveTube : public VelIComSidlStreamTube {
 public:
  explicit VelComSidlLiveTube(uint32_t maxRecord) : _maxRecord(maxRecord) {}

  // The live tubes take their parameters when they are made; later
  // parameters are accepted and change nothing.
  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  // A new query stream for the next exchange.
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  // The answer of the last query; E_FAIL when there is none (no query
  // ended, the exchange failed, or the answer was already taken).
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

  // Sends a finished query and keeps its answer (called by the query stream).
  HRESULT _Send(const VelComSidlMessage& query);
  uint32_t _MaxRecord() const { return _maxRecord; }

 protected:
  // Carries `query` to the server and brings its answer back.
  virtual HRESULT _Exchange(const VelComSidlMessage& query, VelComSidlMessage& answer) = 0;

 private:
  uint32_t _maxRecord;
  VelComSidlMessage _answer;
  bool _hasAnswer = false;
};

// Collects the items of one query; EndStream sends them.
class VelComSidlQueryStream : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  explicit VelComSidlQueryStream(VelComSidlLiveTube* tube);
  ~VelComSidlQueryStream() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  HRESULT _Add(VelComSidlItem item);

  VelComSidlLiveTube* _tube;  // one reference held
  VelComSidlMessage _items;
  size_t _size = 2;  // the body size so far
  bool _begun = false;
};

// Serves the items of one answer, with the reading rules of a typed record:
// a read of another kind fails and leaves the item; a binary item may be
// read in pieces, S_FALSE marking its last one.
class VelComSidlAnswerStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  explicit VelComSidlAnswerStream(VelComSidlMessage answer);

  HRESULT BeginStream() override;
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  const VelComSidlItem* _Next(VelComSidlItemKind kind);

  VelComSidlMessage _items;
  size_t _position = 0;   // the next item
  size_t _offset = 0;     // bytes of the current binary item already read
  bool _lastWasBinary = false;
  bool _begun = false;
};

#endif
