// One connection of the TCP tube, record frames in and out: a query frame
// is sent whole and the answer frame that follows is read whole and
// checked, each exchange within a time limit. The TCP tube carries its
// exchanges on one of these; tools that speak the tube's records without
// typed streams (a replay against a live server) use it directly. A failed
// exchange closes the connection; the next one connects again.
#ifndef VelComSidlTcpConnection_h
#define VelComSidlTcpConnection_h

#include <chrono>
#include <cstdint>
#include <string>

#include "VelComSidlRecord.h"

class VEL_COMM_API VelComSidlTcpConnection {
 public:
  // `host` a numeric IPv4 or IPv6 address; `timeoutMs` bounds connecting
  // and each exchange; `maxRecord` the largest body sent or taken.
  VelComSidlTcpConnection(std::string host, int port, int timeoutMs,
                          uint32_t maxRecord = kVelComSidlDefaultMaxRecord);
  ~VelComSidlTcpConnection();
  VelComSidlTcpConnection(const VelComSidlTcpConnection&) = delete;
  VelComSidlTcpConnection& operator=(const VelComSidlTcpConnection&) = delete;

  // Opens the connection (closing one that is open). S_OK; E_FAIL when the
  // server cannot be reached in time.
  HRESULT Connect();
  // True while a connection is open.
  bool Connected() const { return _fd >= 0; }
  // Closes the connection, if one is open; the next exchange connects again.
  void Close();

  // Sends `queryFrame` (length and body, as VelComSidlEncodeFrame makes it;
  // its memory is given back once it is sent) and reads the answer's body whole into `answerBody`. S_OK when a sound
  // record of any kind came (`answerBody[0]` is its kind: an answer or an
  // error record); E_FAIL when the frame is out of bounds, the connection
  // fails or closes, the time runs out, or the record that came is damaged
  // or too large (the connection is then closed). Connects first when no
  // connection is open.
  HRESULT Exchange(std::string& queryFrame, std::string& answerBody);
  // The two halves of Exchange, for a caller with work to do while the
  // server answers: Send, then Receive (each within the time limit).
  HRESULT Send(std::string& queryFrame);
  // Reads the answer of the query sent, as for Exchange.
  HRESULT Receive(std::string& answerBody);
  // Reads "HOST:PORT" ("[HOST]:PORT" for IPv6): a numeric address or
  // "localhost" (127.0.0.1), and a port from 1 to 65535; names are not
  // resolved. False when `text` is not one.
  static bool ParseAddress(const std::string& text, std::string* host, int* port);

  // What went wrong in the last failed Connect or Exchange, in a few words.
  const char* Why() const { return _why; }

 private:
  typedef std::chrono::steady_clock::time_point Deadline;
  HRESULT _Send(std::string& queryFrame, Deadline deadline);
  HRESULT _Receive(std::string& answerBody, Deadline deadline);
  HRESULT _Fail(const char* why);

  std::string _host;
  int _port;
  int _timeoutMs;
  uint32_t _maxRecord;
  int _fd = -1;
  const char* _why = "";
};

#endif
