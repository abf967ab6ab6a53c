// brannock demo: goes the client's road. It creates the recording session
// manager by name, sets the record data path, asks it for its tube factory
// and records a short session through the TCP tube, with the server program
// on a free loopback port; shows the recording as ls and dump do; then runs
// the same session again through the replaying manager with the server
// stopped, and shows that every answer came from the recording and what a
// changed query gets.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "Command.h"
#include "Console.h"
#include "NewRecording.h"
#include "OutputFile.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "ServerProgram.h"
#include "TextEscape.h"

namespace {

// Records the demo session into a file and shows what was recorded.
class DemoCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("demo", "Record a short session through the TCP tube into FILE, "
                                               "show it, then replay it with no server");
    sub->add_option("FILE", _path, "the recording to make (\"-\" for standard output)")->required();
    AddForceFlag(sub, _force);
    return sub;
  }
  int Run() override;

 private:
  std::string _path;
  bool _force = false;
};

RecordItem Binary(const std::string& bytes) {
  RecordItem item;
  item.kind = ItemKind::Binary;
  item.bytes = bytes;
  item.size = bytes.size();
  return item;
}
RecordItem Int(int value) {
  RecordItem item;
  item.kind = ItemKind::Int;
  item.intValue = value;
  return item;
}
RecordItem Double(double value) {
  RecordItem item;
  item.kind = ItemKind::Double;
  item.doubleValue = value;
  return item;
}
RecordItem String(const std::string& text) {
  RecordItem item = Binary(text);
  item.kind = ItemKind::String;
  return item;
}

struct DemoExchange {
  const char* processorClass;
  int index;
  bool crunch;
  std::vector<RecordItem> body;
};

// The query of `e`: the Norv session header (kind 1, two counted strings), then its body.
std::vector<RecordItem> Query(const DemoExchange& e) {
  std::vector<RecordItem> items = {Int(1), Int(2), String("user=alice"), String("session=4711")};
  items.insert(items.end(), e.body.begin(), e.body.end());
  return items;
}

// The tube parameters of the demo's session: the TCP tube to the server on `port`.
void SetTcpTube(ClientSession& session, int port) {
  session.SetParameter("SidlTubeKind", "tcp");
  session.SetParameter("SidlHost", "127.0.0.1");
  session.SetParameter("SidlPort", std::to_string(port));
}

// The session again, through the replaying manager, with no server: the
// parameters still name the stopped server's port, so an answer that did
// not come from the recording could not come at all.
int Replay(const std::string& path, const std::vector<DemoExchange>& session, int port) {
  std::printf("\n$ replaying the same session through the replaying manager, the server stopped\n");
  ClientSession replaying("VelOmySessionReplayingManager", path);
  if (!replaying.Ready()) return Console::Fail("cannot replay " + path);
  SetTcpTube(replaying, port);
  replaying.SetParameter("SidlTimeout", "500");
  size_t replayed = 0;
  for (const DemoExchange& e : session) {
    const HRESULT hr = replaying.Run(e.processorClass, Query(e));
    if (FAILED(hr))
      return Console::Fail("exchange " + std::to_string(e.index) + " did not replay: " +
                           (replaying.Told() ? EscapeText(replaying.LastTold()) : ResultName(hr)));
    ++replayed;
  }
  std::printf("replayed %zu of %zu exchanges: every answer came from the recording\n", replayed,
              session.size());

  // The first query again, with another part number in its text.
  replaying.ResetIds();
  DemoExchange changed = session.front();
  changed.body = {Binary("SELECT name, rev FROM part WHERE id = 43")};
  const HRESULT hr = replaying.Run(changed.processorClass, Query(changed));
  if (SUCCEEDED(hr)) return Console::Fail("a changed query was answered from the recording");
  std::printf("\na changed query (id = 43 in place of 42) gets %s:\n  %s\n", ResultName(hr).c_str(),
              EscapeText(replaying.LastTold()).c_str());
  return 0;
}

// Records into `out` and shows the recording (what the demo prints goes to
// standard error when the recording goes to standard output).
int Demo(OutputFile& out) {
  // The session is recorded into the file being made; the recording takes
  // its name when it is whole, and is shown and replayed from there.
  const std::string path = out.WorkPath();
  ReportTrap trap;
  ServerProgram server;
  if (!server.Start()) return Console::Fail("cannot start the server program " + ServerProgram::Path());

  const std::vector<DemoExchange> session = {
      {"QueryProcessor", 1, false, {Binary("SELECT name, rev FROM part WHERE id = 42")}},
      {"QueryProcessor", 2, true, {Binary("SELECT id FROM part"), Binary(" WHERE name LIKE 'bolt%'")}},
      {"ExpandProcessor", 3, false, {Binary("EXPAND assembly A-100"), Int(3), Double(0.25)}},
      {"QueryProcessor", 4, true, {Binary("SELECT * FROM doc WHERE part = 'A-100'")}},
      {"LogoutProcessor", 5, false, {Binary("LOGOUT")}},
  };
  {
    // The record data path names a file that exists: the demo makes the
    // storage file first (a storage that cannot be made leaves no file).
    const std::string unmade = NewRecording::MakeEmptyFile(path);
    if (!unmade.empty()) return Console::Fail("cannot open " + out.Name() + " for recording: " + unmade);
    // Queries of QueryProcessor are recorded condensed, but for the first,
    // which the demo records in full by forcing the recording.
    setenv("BRANNOCK_CRUNCH_PROCESSORS", "QueryProcessor", 1);
    size_t mark = trap.Mark();
    ClientSession recording("VelOmySessionRecordingManager", path);
    if (!recording.Ready() || !recording.OpensMessages()) {
      const std::string reason = trap.ReportedSince(mark)
                                     ? RecordingFile::StorageReason(trap.ReasonSince(mark), path)
                                     : "no \"Messages\" storage";
      return Console::Fail("cannot open " + out.Name() + " for recording: " + reason);
    }
    SetTcpTube(recording, server.Port());
    size_t stored = 0;
    for (const DemoExchange& e : session) {
      if (!e.crunch) recording.StartForceRecording("brannock demo: this query in full");
      mark = trap.Mark();
      const int told = recording.Told();
      HRESULT hr = recording.Run(e.processorClass, Query(e));
      recording.StopForceRecording();
      if (FAILED(hr)) {
        std::string line = "exchange " + std::to_string(e.index) + " failed with " + ResultName(hr);
        if (trap.ReportedSince(mark))
          line += " (" + RecordingFile::StorageReason(trap.ReasonSince(mark), path) + ")";
        return Console::Fail(line + "; " + std::to_string(stored) + " exchanges stored before it");
      }
      // The storage reports a write-back that fails while the exchange's
      // streams are released, and the factory one it could not record: that
      // exchange is not (wholly) stored.
      if (trap.ReportedSince(mark) || recording.Told() != told) {
        const std::string reason = recording.Told() != told
                                       ? recording.LastTold()
                                       : RecordingFile::StorageReason(trap.ReasonSince(mark), path);
        return Console::Fail("exchange " + std::to_string(e.index) + " was not stored: " + reason +
                             "; " + std::to_string(stored) + " exchanges stored before it");
      }
      ++stored;
    }
  }
  const int port = server.Port();
  server.Stop();
  // A file is named OUT now; standard output gets the recording at the end.
  if (!out.ToStandardOutput() && !out.Finish()) return Console::Fail(out.Reason(), out.Status());
  const std::string shown = out.ToStandardOutput() ? path : out.Name();
  std::printf("recorded %zu exchanges into %s through the TCP tube (server on 127.0.0.1:%d)\n\n",
              session.size(), EscapeText(out.Name()).c_str(), port);
  std::printf("$ brannock ls %s\n", EscapeText(shown).c_str());
  int status = ListRecording(shown, false);
  if (status) return status;
  for (const char* name : {"0001_QueryProcessor_Output", "0002_QueryProcessor_Output",
                           "0003_ExpandProcessor_Input"}) {
    std::printf("\n$ brannock dump %s %s\n", EscapeText(shown).c_str(), name);
    DumpOptions options;
    options.path = shown;
    options.name = name;
    status = DumpStream(options);
    if (status) return status;
  }
  status = Replay(shown, session, port);
  if (status == 0 && out.ToStandardOutput() && !out.Finish()) return Console::Fail(out.Reason(), out.Status());
  return status;
}

}  // namespace

int DemoCommand::Run() {
  OutputFile out(OutputFile::Kind::Recording);
  if (!out.Open(_path, _force)) return Console::Fail(out.Reason(), out.Status());
  return Demo(out);
}

std::unique_ptr<Command> MakeDemoCommand() { return std::make_unique<DemoCommand>(); }
