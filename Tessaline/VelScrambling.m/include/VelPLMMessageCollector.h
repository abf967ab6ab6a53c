// An output stream that collects what is written to it as the items of one
// message of the live tubes (VelComSidlMessage), for a server that works on
// whole records.
#ifndef VelPLMMessageCollector_h
#define VelPLMMessageCollector_h

#include "VelComSidlRecord.h"
#include "VelComponent.h"
#include "VelIComSidlOutputStream.h"
#include "VelScramblingExport.h"


class VEL_SCRAMBLING_API VelPLMMessageCollector : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  VelPLMMessageCollector();
  ~VelPLMMessageCollector() override;

  // Begin clears what was collected; each write adds one item.
  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

  const VelComSidlMessage& Items() const { return _items; }

 private:
  VelComSidlMessage _items;
  bool _begun = false;
};

#endif
