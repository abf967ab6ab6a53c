// The exchange the recording and replay benchmarks send: a query of 20 items
// (a session header of 4 items, then 4 ints, 4 doubles, 4 strings and 4
// binaries of 64 bytes) and its echoed answer, read item by item, each
// binary in one read.
#ifndef BenchExchange_h
#define BenchExchange_h

#include <string>

#include "VelIComSidlStreamTube.h"

// Exchange `n` (its ints and doubles follow n; the same n gives the same
// query, so that a replay matches it).
inline HRESULT BenchWriteQuery(VelIComSidlOutputStream* q, int n = 0) {
  static const std::string block(64, 'q');
  q->BeginStream();
  q->WriteInt(1);
  q->WriteInt(2);
  q->WriteString("user=alice");
  q->WriteString("session=4711");
  for (int i = 0; i < 4; ++i) {
    q->WriteInt(n + i);
    q->WriteDouble(n * 0.5 + i);
    q->WriteString("attribute name");
    q->WriteBinary(block.data(), int(block.size()));
  }
  return q->EndStream();
}

inline HRESULT BenchReadAnswer(VelIComSidlInputStream* a) {
  a->BeginStream();
  int v;
  double d;
  VelUnicodeString s;
  char buffer[128];
  unsigned int count;
  const HRESULT first = a->ReadInt(v);
  a->ReadInt(v);
  a->ReadString(s);
  a->ReadString(s);
  for (int i = 0; i < 4; ++i) {
    a->ReadInt(v);
    a->ReadDouble(d);
    a->ReadString(s);
    a->ReadBinary(buffer, sizeof buffer, &count);
  }
  if (FAILED(first)) return first;
  return a->EndStream();
}

// One whole exchange through `tube`, its query written by `write(q)`: true
// when both sides went through.
template <class Write>
inline bool BenchExchangeWith(VelIComSidlStreamTube* tube, Write write) {
  VelIComSidlOutputStream* q = nullptr;
  if (FAILED(tube->GetQueryStream(&q))) return false;
  HRESULT hr = write(q);
  q->Release();
  if (FAILED(hr)) return false;
  VelIComSidlInputStream* a = nullptr;
  if (FAILED(tube->GetAnswerStream(&a))) return false;
  hr = BenchReadAnswer(a);
  a->Release();
  return SUCCEEDED(hr);
}

// Exchange `n` through `tube`.
inline bool BenchExchange(VelIComSidlStreamTube* tube, int n = 0) {
  return BenchExchangeWith(tube, [n](VelIComSidlOutputStream* q) { return BenchWriteQuery(q, n); });
}

#endif
