// What a client sees of an answer, read in whatever way it likes (whole, in
// pieces of any size until S_FALSE, empty binaries, several binaries in a
// row, items of every kind, items left unread), is the same live, while the
// recording manager records it over the TCP tube, and when the replaying
// manager plays it back with no server: every item, size and result code.
#include <gtest/gtest.h>

#include <cstdio>

#include "PLMMaintenanceMessageStorage.h"
#include "ReplayTestUtil.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlServerProcess.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyStorageHandler.h"
#include "VelPLMRecordTubeUtils.h"
#include "VelTestFolder.h"

namespace {

// One step of a reader: a read of one kind; for binaries, reads of `piece`
// bytes until one answers S_FALSE (or fails), or with `once` a single read.
struct Step {
  char kind;  // 'i' int, 'd' double, 's' string, 'b' binary
  unsigned piece = 0;
  bool once = false;
};
Step Int() { return {'i'}; }
Step Double() { return {'d'}; }
Step String() { return {'s'}; }
Step Binary(unsigned piece) { return {'b', piece}; }
Step OneRead(unsigned capacity) { return {'b', capacity, true}; }

// The two success codes are kept apart by name because S_FALSE marks the end of a binary; a
// failure shows as hex, so two different failures give different lines.
std::string Code(HRESULT hr) {
  if (hr == S_OK) return "S_OK";
  if (hr == S_FALSE) return "S_FALSE";
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", unsigned(hr));
  return text;
}

// A short fingerprint of bytes (FNV-1a), so that a line tells the content.
std::string Print(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", h);
  return text;
}

// Every call the reader makes, with what it gave: one line each.
Lines ReadAs(VelIComSidlInputStream* answer, const std::vector<Step>& steps) {
  Lines log;
  log.push_back("begin " + Code(answer->BeginStream()));
  for (const Step& step : steps) {
    switch (step.kind) {
      case 'i': {
        int v = 0;
        const HRESULT hr = answer->ReadInt(v);
        log.push_back("int " + Code(hr) + (SUCCEEDED(hr) ? " " + std::to_string(v) : ""));
        break;
      }
      case 'd': {
        double v = 0;
        const HRESULT hr = answer->ReadDouble(v);
        log.push_back("double " + Code(hr) + (SUCCEEDED(hr) ? " " + std::to_string(v) : ""));
        break;
      }
      case 's': {
        VelUnicodeString v;
        const HRESULT hr = answer->ReadString(v);
        log.push_back("string " + Code(hr) + (SUCCEEDED(hr) ? " " + v.GetUTF8() : ""));
        break;
      }
      default: {
        std::string buffer(step.piece, '\0');
        // The limit on calls ends the loop if a stream keeps answering S_OK. It has to stay above
        // the number of reads a case needs; the most here is 300, for 300 bytes read one at a
        // time.
        for (int calls = 0; calls < 100000; ++calls) {
          unsigned int count = 0;
          const HRESULT hr = answer->ReadBinary(buffer.data(), step.piece, &count);
          // A count larger than the buffer is logged as it came, but with the fingerprint of no
          // bytes, since the buffer cannot hold what such a count claims.
          log.push_back("binary(" + std::to_string(step.piece) + ") " + Code(hr) + " " +
                        std::to_string(count) + " bytes " +
                        Print(buffer.substr(0, count <= step.piece ? count : 0)));
          if (step.once || hr != S_OK) break;
        }
      }
    }
  }
  log.push_back("end " + Code(answer->EndStream()));
  return log;
}

std::string Bytes(size_t n, int seed) {
  std::string bytes(n, '\0');
  // The pattern repeats every 251 bytes, which divides none of the larger piece sizes, so pieces
  // of one binary start at different points. With seed 1 the bytes begin 1, 8, 15, while the piece
  // at offset 65536 begins with 176. A piece repeated or taken from the wrong offset therefore
  // changes the fingerprint.
  for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 7 + size_t(seed)) % 251);
  return bytes;
}

// One line per item, binaries by size and fingerprint.
Lines Short(const VelComSidlMessage& items) {
  Lines lines;
  for (const VelComSidlItem& item : items)
    lines.push_back(item.kind == VelComSidlBinaryItem
                        ? "binary " + std::to_string(item.bytes.size()) + " bytes " + Print(item.bytes)
                        : Line(item));
  return lines;
}

// The items held by the record `name` of a recording, each binary as one item.
VelComSidlMessage RecordedItems(const std::string& path, const std::string& name) {
  Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_READ, 1));
  // A file that did not open as a storage leaves the root without one; the result is then an empty
  // list, which fails the comparison in the caller instead of crashing here.
  Ref<VelOmyStorageHandler> messages(
      root->GetStorage() ? root->OpenStorage("Messages", VEL_STG_READ, 1) : nullptr);
  VelComSidlMessage items;
  if (!messages) return items;
  Ref<VelOmyStreamHandler> stream(messages->OpenStream(name, VEL_STG_READ));
  if (!stream) return items;
  VelOmyEndianSafeStreamWithTypes record(stream.get());
  record.ReadEndian();
  std::vector<char> piece(1 << 20);
  while (record.StillHaveSomethigToRead() == S_OK) {
    VelComSidlItem item;
    int i;
    double d;
    VelUnicodeString s;
    // The type of the next item is found by trying each read in turn. This relies on a read of the
    // wrong type failing without moving past the item, so that the next attempt still finds it.
    if (record.ReadInt(i) == S_OK) {
      item = VelComSidlItem::Int(i);
    } else if (record.ReadDouble(d) == S_OK) {
      item = VelComSidlItem::Double(d);
    } else if (record.ReadString(s) == S_OK) {
      item = VelComSidlItem::String(s.GetUTF8());
    } else {
      unsigned int count = 0;
      // S_FALSE means that the binary ended within this read. The buffer holds 1 MiB and the
      // largest binary here has 100000 bytes; a longer one would stop the loop, and the list would
      // end before it.
      if (record.ReadBinary(piece.data(), unsigned(piece.size()), &count) != S_FALSE) break;
      item = VelComSidlItem::Binary(std::string(piece.data(), count));
    }
    items.push_back(item);
  }
  return items;
}

class Fidelity : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.Start(VelComSidlServerProcess::ProgramBeside(BRANNOCK_BIN_DIR)), S_OK);
    port = server.Port();
    live.Set("SidlTubeKind", "tcp")
        .Set("SidlHost", "127.0.0.1")
        .Set("SidlPort", std::to_string(port))
        .Set("SidlProcessorClass", "P");
  }

  // The query written whole through `tube`, then its answer read by `steps`.
  static Lines Run(VelIComSidlStreamTube* tube, const VelComSidlMessage& query,
                   const std::vector<Step>& steps) {
    VelIComSidlOutputStream* q = nullptr;
    if (FAILED(tube->GetQueryStream(&q))) return {"no query stream"};
    Ref<VelIComSidlOutputStream> qs(q);
    VelComSidlMessage copy = query;
    struct Writer {
      static HRESULT All(VelIComSidlOutputStream* out, const VelComSidlMessage& items) {
        HRESULT hr = out->BeginStream();
        for (const VelComSidlItem& item : items) {
          if (FAILED(hr)) break;
          switch (item.kind) {
            case VelComSidlDoubleItem: hr = out->WriteDouble(item.doubleValue); break;
            case VelComSidlIntItem: hr = out->WriteInt(item.intValue); break;
            case VelComSidlStringItem: hr = out->WriteString(VelUnicodeString(item.bytes)); break;
            case VelComSidlBinaryItem:
              hr = out->WriteBinary(item.bytes.data(), int(item.bytes.size()));
              break;
          }
        }
        // EndStream is called after a complete query alone; after a failed write the first error
        // code is what the caller sees.
        return FAILED(hr) ? hr : out->EndStream();
      }
    };
    const HRESULT sent = Writer::All(q, copy);
    if (FAILED(sent)) return {"query " + Code(sent)};
    VelIComSidlInputStream* a = nullptr;
    const HRESULT hr = tube->GetAnswerStream(&a);
    if (FAILED(hr)) return {"answer " + Code(hr)};
    Ref<VelIComSidlInputStream> as(a);
    return ReadAs(a, steps);
  }

  Lines Live(const VelComSidlMessage& query, const std::vector<Step>& steps) {
    VelIComSidlStreamTube* tube = nullptr;
    if (FAILED(VelComSidlCreateStreamTube(live.Get(), &tube))) return {"no live tube"};
    Ref<VelIComSidlStreamTube> t(tube);
    return Run(tube, query, steps);
  }

  Lines Through(const char* manager, const std::string& path, Parameters& parameters,
                const VelComSidlMessage& query, const std::vector<Step>& steps) {
    // The order of these declarations matters: on return the tube is released first, then the
    // factory, then the manager. The recording is opened by other code only after this method has
    // returned, when none of the three is held here any longer.
    Ref<VelIOmySessionRecordManager> m(CreateManager(manager, path));
    Ref<VelIOmyTubeFactory> factory(m ? VelQuery<VelIOmyTubeFactory>(m.get()) : nullptr);
    if (!factory) return {"no factory"};
    factory->SetErrorReporter(&reporter);
    VelIComSidlStreamTube* tube = nullptr;
    if (FAILED(factory->CreateTube(parameters.Get(), &tube))) return {"no tube"};
    Ref<VelIComSidlStreamTube> t(tube);
    return Run(tube, query, steps);
  }

  VelTestFolder folder;
  VelComSidlServerProcess server;
  int port = 0;
  Parameters live;
  TestReporter reporter;
};

// Each case runs three times with the same query and steps: live, through the recording manager
// with the server, and through the replaying manager without it. The live log is the measure for
// the other two, so the table holds no expected results, even for steps that ask for the wrong
// kind, as String does where the int 1 stands, or that ask past the last item.
TEST_F(Fidelity, EveryReadPatternReplaysAsItWasLive) {
  const std::string big = Bytes(100000, 1);
  const struct {
    const char* what;
    VelComSidlMessage answer;  // the server echoes the query
    std::vector<Step> steps;
  } cases[] = {
      {"a binary read whole", {VelComSidlItem::Binary(big), VelComSidlItem::Int(7)},
       {Binary(1 << 20), Int()}},
      {"pieces of 1 byte", {VelComSidlItem::Binary(Bytes(300, 2)), VelComSidlItem::Int(7)},
       {Binary(1), Int()}},
      {"pieces of 4 KiB", {VelComSidlItem::Binary(Bytes(10000, 3)), VelComSidlItem::Int(7)},
       {Binary(4096), Int()}},
      {"pieces of 64 KiB", {VelComSidlItem::Binary(big), VelComSidlItem::Int(7)},
       {Binary(65536), Int()}},
      {"pieces that end with the binary", {VelComSidlItem::Binary(Bytes(8192, 4))},
       {Binary(4096), Binary(4096)}},
      {"a binary of 0 bytes", {VelComSidlItem::Binary(""), VelComSidlItem::Int(7)},
       {Binary(4096), Int()}},
      {"several binaries in a row",
       {VelComSidlItem::Binary(Bytes(3000, 5)), VelComSidlItem::Binary(""),
        VelComSidlItem::Binary(Bytes(70000, 6)), VelComSidlItem::String("after")},
       {Binary(4096), Binary(4096), Binary(65536), Binary(4096), String()}},
      {"mixed items, some left unread",
       {VelComSidlItem::Int(1), VelComSidlItem::String("name"), VelComSidlItem::Double(2.5),
        VelComSidlItem::Binary(Bytes(5000, 7)), VelComSidlItem::Int(9),
        VelComSidlItem::String("never read")},
       {String(), Int(), String(), Double(), OneRead(1000), Int(), Binary(4096), Int()}},
      {"reads of 0 bytes", {VelComSidlItem::Binary(Bytes(10, 8))},
       {OneRead(0), Binary(4), Binary(4)}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.File("case" + std::to_string(++n) + ".vst");
    ASSERT_TRUE(VelWriteWholeFile(path, ""));
    const Lines truth = Live(c.answer, c.steps);
    // A real log has at least three lines: begin, one step and end. Without this check, a failure
    // that stopped all three runs in the same way would pass as agreement.
    ASSERT_GT(truth.size(), 2u);
    EXPECT_EQ(Through("VelOmySessionRecordingManager", path, live, c.answer, c.steps), truth);
    // The recording holds the answer as the server gave it: each binary whole.
    EXPECT_EQ(Short(RecordedItems(path, "0001_P_Input")), Short(c.answer));
    Parameters nowhere;
    nowhere.Set("SidlTubeKind", "tcp")
        .Set("SidlHost", "127.0.0.1")
        .Set("SidlPort", "1")
        .Set("SidlTimeout", "200")
        .Set("SidlProcessorClass", "P");
    EXPECT_EQ(Through("VelOmySessionReplayingManager", path, nowhere, c.answer, c.steps), truth);
  }
  // The reporter was set on both managers' factories in each case, so one complaint from a
  // recording or a replay fails the test even where the logs agree.
  for (const TestReporter::Heard& heard : reporter.heard) ADD_FAILURE() << heard.text;
}

TEST_F(Fidelity, ARecordingOfTheLibrarysRecorderAloneReplaysThePiecesItHolds) {
  // The library's recorder keeps one binary item per piece read: a binary
  // read in two pieces is two binaries in such a recording, and so it replays.
  const std::string path = folder.File("pieces.vst");
  ASSERT_TRUE(VelWriteWholeFile(path, ""));
  const std::string big = Bytes(100000, 1);
  const VelComSidlMessage answer = {VelComSidlItem::Binary(big), VelComSidlItem::Int(7)};
  {
    Ref<VelOmyStorageHandler> root(new VelOmyStorageHandler(path, VEL_STG_RECORD_DATA, 1));
    Ref<VelOmyStorageHandler> messages(root->OpenStorage("Messages", VEL_STG_READWRITE, 1));
    ASSERT_NE(messages, nullptr);
    PLMMaintenanceMessageStorage storage(messages.get());
    Ref<VelIComSidlStreamTube> recorder(VelPLMRecordTubeUtils::CreateRecordedTube(
        storage, live.Get(), VelUnicodeString("P"), 1, 0));
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(Run(recorder.get(), answer, {Binary(65536), Int()}).back(), "end S_OK");
  }
  // The 100000 bytes were read as 65536 and 34464, and the recorder wrote one binary for each
  // read.
  EXPECT_EQ(Short(RecordedItems(path, "0001_P_Input")),
            Short({VelComSidlItem::Binary(big.substr(0, 65536)),
                     VelComSidlItem::Binary(big.substr(65536)), VelComSidlItem::Int(7)}));
  Parameters nowhere;
  nowhere.Set("SidlTubeKind", "loopback").Set("SidlProcessorClass", "P");
  // Two binary steps are needed now, since each recorded piece ends with its own S_FALSE. Live, a
  // single step reads both pieces, with S_OK for the first. The full first piece with S_FALSE
  // therefore also shows that the answer came from the recording and not from the loopback tube.
  EXPECT_EQ(Through("VelOmySessionReplayingManager", path, nowhere, answer,
                    {Binary(65536), Binary(65536), Int()}),
            (Lines{"begin S_OK", "binary(65536) S_FALSE 65536 bytes " + Print(big.substr(0, 65536)),
                   "binary(65536) S_FALSE 34464 bytes " + Print(big.substr(65536)), "int S_OK 7",
                   "end S_OK"}));
}

}  // namespace
