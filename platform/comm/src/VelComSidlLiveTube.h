// The common part of the live tubes: the query stream that encodes a
// query's items as they are written and sends them when it ends, the answer
// stream that serves the answer's items, and the tube that hands both out.
// A live tube keeps the answer of its last query until an answer stream
// takes it. Both sides hold a message as its record bytes only.
#ifndef VelComSidlLiveTube_h
#define VelComSidlLiveTube_h

#include <functional>
#include <optional>
#include <string>

#include "VelComSidlRecord.h"
#include "VelComSidlRecordReader.h"
#include "VelComSidlRecordWriter.h"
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

  // Sends a finished query frame and keeps its answer (called by the query
  // stream). The frame may be used up.
  HRESULT _Send(std::string& queryFrame);
  uint32_t _MaxRecord() const { return _maxRecord; }

 protected:
  // Carries the query frame to the server and brings back the body of its
  // answer, checked: a sound answer record (kind 'A') within the size bound.
  virtual HRESULT _Exchange(std::string& queryFrame, std::string& answerBody) = 0;

 private:
  uint32_t _maxRecord;
  std::string _answer;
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
  // Adds an item of `size` encoded bytes with `add` when it fits the record.
  HRESULT _Add(size_t size, const std::function<void()>& add);

  VelComSidlLiveTube* _tube;  // one reference held
  std::string _frame;
  std::optional<VelComSidlRecordWriter> _writer;  // set between begin and end
  bool _broken = false;  // an item could not be stored: the query is lost
};

// Serves the items of one answer, with the reading rules of a typed record:
// a read of another kind fails and leaves the item; a binary item may be
// read in pieces, S_FALSE marking its last one.
class VelComSidlAnswerStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // `body`: a checked answer body.
  explicit VelComSidlAnswerStream(std::string body);

  HRESULT BeginStream() override;
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  // The next item when it is of `kind`.
  bool _Next(VelComSidlItemKind kind, VelComSidlItemView* item) const;

  std::string _body;
  VelComSidlRecordReader _reader;  // over _body
  size_t _offset = 0;     // bytes of the current binary item already read
  bool _lastWasBinary = false;
  bool _begun = false;
};

#endif
