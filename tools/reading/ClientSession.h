// A client's session run as the library's users run one (brannock demo): a
// session record manager created by name (the recording or the replaying
// manager) on the record data at a path, its tube factory, and exchanges
// through the factory's tubes. A query is written item by item; its answer
// is read whole in the shape of the query, as a client that knows the
// shape reads it (the demo's server echoes each query). What the factory
// tells of exchanges it could not record or replay is kept.
#ifndef ClientSession_h
#define ClientSession_h

#include <string>
#include <utility>
#include <vector>

#include "RecordItem.h"
#include "VelDictionary.h"
#include "VelIOmySessionRecordManager.h"
#include "VelIOmyTubeFactory.h"
#include "VelIPLMMaintenanceTubeErrorReporter.h"

class ClientSession {
 public:
  // Creates the manager `className` by name on the record data `path`.
  ClientSession(const char* className, const std::string& path);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // True when the manager was made, took the path and gave its factory.
  bool Ready() const { return _factory != nullptr; }
  // True when the manager opens its "Messages" storage.
  bool OpensMessages() const;

  // A text parameter of the tubes made from now on ("SidlTubeKind", "SidlPort", ...).
  void SetParameter(const std::string& key, const std::string& value);

  // One exchange of `processorClass` through a new tube: `query` written,
  // the answer read; the tube is released (and so the exchange written
  // back) at the end. The first failure.
  HRESULT Run(const std::string& processorClass, const std::vector<RecordItem>& query);

  // The factory's forced recording, and its identifiers started over.
  void StartForceRecording(const std::string& reason);
  void StopForceRecording();
  void ResetIds();

  // What the factory told: how many times, and the last text.
  int Told() const { return _heard.count; }
  const std::string& LastTold() const { return _heard.last; }

 private:
  class Heard : public VelIPLMMaintenanceTubeErrorReporter {
   public:
    void ReportTubeError(const VelUnicodeString&, HRESULT, const VelUnicodeString& text) override;
    std::string last;
    int count = 0;
  };

  void Reinsert();

  Heard _heard;  // outlives the factory that holds it
  std::vector<std::pair<std::string, std::string>> _parameters;
  VelHashDico _dico;  // of _parameters, for the tubes
  VelIOmySessionRecordManager* _manager = nullptr;
  VelIOmyTubeFactory* _factory = nullptr;
};

#endif
