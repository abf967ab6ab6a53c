// An output stream that splits a query in two: its Norv session header goes
// to the session stream, everything after the header to the query stream.
// Reached through TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn.
#ifndef VelOmyOutputStreamNorvSessionQuarnExtractor_h
#define VelOmyOutputStreamNorvSessionQuarnExtractor_h

#include "VelOmyOutputStreamNorvSessionQuarnDetector.h"

class VelOmyOutputStreamNorvSessionQuarnExtractor
    : public VelOmyOutputStreamNorvSessionQuarnDetector {
  VelDeclareClass;

 public:
  // Takes a reference on each target; a null one is reported, the session
  // stream first, and the object is built all the same.
  VelOmyOutputStreamNorvSessionQuarnExtractor(VelIComSidlOutputStream* session,
                                              VelIComSidlOutputStream* quarn);
  ~VelOmyOutputStreamNorvSessionQuarnExtractor() override;

 protected:
  HRESULT DoBeginStream() override;
  HRESULT DoWriteDouble(double value) override;
  HRESULT DoWriteInt(int value) override;
  HRESULT DoWriteString(const VelUnicodeString& value) override;
  HRESULT DoWriteBinary(const char* data, int length) override;
  HRESULT DoEndStream() override;

 private:
  // Declared in this order so that the query stream is released first.
  VelIComSidlOutputStream_var _session;
  VelIComSidlOutputStream_var _quarn;
};

#endif
