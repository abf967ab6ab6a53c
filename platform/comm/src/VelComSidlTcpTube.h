// The TCP tube: one connection to a server; each query goes out as one
// record frame and its answer comes back as one. Every step has a time
// limit; a failed exchange closes the connection, and the next query opens
// a new one.
#ifndef VelComSidlTcpTube_h
#define VelComSidlTcpTube_h

#include <string>

#include "VelComSidlLiveTube.h"
#include "VelComSidlTcpConnection.h"

class VelComSidlTcpTube : public VelComSidlLiveTube {
  VelDeclareClass;

 public:
  VelComSidlTcpTube(std::string host, int port, int timeoutMs, uint32_t maxRecord);
  ~VelComSidlTcpTube() override;

  // Opens the connection; E_FAIL when the server cannot be reached in time.
  HRESULT Connect();

 protected:
  HRESULT _Exchange(std::string& queryFrame, std::string& answerBody) override;

 private:
  VelComSidlTcpConnection _connection;
};

#endif
