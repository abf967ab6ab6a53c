// The duplicators: the main stream decides, the trace gets every item the
// main stream handled, in order, and is ended before the main stream.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "StubStreams.h"
#include "TessalineStreamFactory.h"
#include "VelOmyInputStreamWithOutputStreamTrace.h"
#include "VelOmyOutputStreamWithOutputStreamTrace.h"
#include "VelReportCapture.h"

namespace {

// Runs the input and output duplicators over stub streams that give prepared answers and log each
// call as text. A test sets the answers, calls the duplicator as a client would, then compares
// results, output values and both logs. The stubs are reached through raw pointers while the
// duplicator keeps them alive, so their logs must be read before it is gone. Tests of null streams
// rely on VelReportCapture, which must exist before the call whose report is counted.
typedef std::vector<std::string> Calls;

// A main stub, a trace stub and the duplicator over them; only the
// duplicator holds references on the stubs.
struct InputDuplicator {
  // The creator's references are dropped only after the duplicator has taken its own; in the other
  // order the stubs would be freed before they were wrapped. If the factory gave null, both stubs
  // would already be gone here, so tests must not touch them then.
  InputDuplicator() {
    main = new StubInput();
    trace = new VelTestOutput();
    duplicator = TessalineStreamFactory::CreateInputStreamDuplicator(main, trace);
    main->Release();
    trace->Release();
  }
  // Borrowed from here on: valid just as long as `duplicator` holds its reference.
  StubInput* main;
  VelTestOutput* trace;
  VelIComSidlInputStream_var duplicator;
};

// Both sides are the same stub type, so the two logs use the same spelling and can be compared
// entry by entry.
struct OutputDuplicator {
  OutputDuplicator() {
    main = new VelTestOutput();
    trace = new VelTestOutput();
    duplicator = TessalineStreamFactory::CreateOutputStreamDuplicator(main, trace);
    main->Release();
    trace->Release();
  }
  VelTestOutput* main;
  VelTestOutput* trace;
  VelIComSidlOutputStream_var duplicator;
};

}  // namespace

TEST(InputDuplicator, TracesEveryItemReadAndPassesTheMainResults) {
  InputDuplicator f;
  // ASSERT rather than EXPECT, because the following lines dereference the duplicator and the
  // stubs it keeps alive.
  ASSERT_TRUE(f.duplicator);
  EXPECT_STREQ(f.duplicator->IsA(), "VelOmyInputStreamWithOutputStreamTrace");
  // One entry answers one read, in order. The fields are the result, the int, the double and the
  // text, so the second entry gives S_FALSE with 5.
  f.main->script = {StubRead{S_OK, 0, 0.25}, StubRead{S_FALSE, 5}, StubRead{S_OK, 0, 0, "abc"}};
  double d = 0;
  int i = 0;
  VelUnicodeString s;
  EXPECT_EQ(f.duplicator->BeginStream(), S_OK);
  EXPECT_EQ(f.duplicator->ReadDouble(d), S_OK);
  EXPECT_EQ(f.duplicator->ReadInt(i), S_FALSE);  // S_FALSE is success: traced
  EXPECT_EQ(f.duplicator->ReadString(s), S_OK);
  EXPECT_EQ(d, 0.25);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(s, "abc");
  f.main->end = S_FALSE;
  // The trace fails at the end while the main stream answers S_FALSE; the caller must get S_FALSE,
  // so the trace's failure is dropped.
  f.trace->AnswerOn("end", E_FAIL);
  EXPECT_EQ(f.duplicator->EndStream(), S_FALSE);
  EXPECT_EQ(f.trace->calls, (Calls{"begin", "double 0.25", "int 5", "string abc", "end"}));
  // Two separate logs cannot show which stream was ended first; the Ordered stub further down
  // records that for the output side.
  EXPECT_EQ(f.main->calls, (Calls{"Begin", "Double", "Int", "String", "End"}));
}

TEST(InputDuplicator, FailedReadReachesTheCallerOnly) {
  InputDuplicator f;
  f.main->script = {StubRead{E_FAIL}, StubRead{E_UNEXPECTED}};
  // Start values that no scripted read delivers, so any write to the output arguments on failure
  // would show.
  int i = 3;
  VelUnicodeString s("kept");
  EXPECT_EQ(f.duplicator->ReadInt(i), E_FAIL);
  EXPECT_EQ(f.duplicator->ReadString(s), E_UNEXPECTED);
  EXPECT_EQ(i, 3);
  // A failed read has no item to record, so the trace must stay without any entry.
  EXPECT_TRUE(f.trace->calls.empty());
}

TEST(InputDuplicator, ReadBinaryTracesEachDeliveredPieceIncludingTheEmptyLast) {
  InputDuplicator f;
  // 6 bytes read with a capacity of 4; the last read leaves the count alone,
  // as the buffer input stream does.
  f.main->script = {StubRead{S_OK, 0, 0, "abcd"}, StubRead{S_FALSE, 0, 0, "ef"},
                    StubRead{S_FALSE, 0, 0, "", false}};
  char buffer[4];
  // A value no read returns, so each count checked below must have been written by the call.
  unsigned int count = 77;
  EXPECT_EQ(f.duplicator->ReadBinary(buffer, 4, &count), S_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(f.duplicator->ReadBinary(buffer, 4, &count), S_FALSE);
  EXPECT_EQ(count, 2u);
  // Set again because the third scripted read does not write the count. The 0 expected afterwards
  // must then come from the duplicator itself; without it the caller would see 77 and the trace
  // would get a wrong length.
  count = 77;
  EXPECT_EQ(f.duplicator->ReadBinary(buffer, 4, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  // An entry holds the length and then the bytes; a piece of length 0 has no text after it but is
  // still passed on.
  EXPECT_EQ(f.trace->calls, (Calls{"binary 4 abcd", "binary 2 ef", "binary 0"}));
  EXPECT_EQ(f.trace->lastBinary, buffer);  // the caller's own bytes, not a copy
}

TEST(InputDuplicator, ReadBinaryAcceptsNullCountAndKeepsCountOfFailure) {
  InputDuplicator f;
  // The first read is made without a place for the count, yet the trace must learn that 2 bytes
  // came, so the duplicator needs a count of its own. The second delivers 1 byte along with a
  // failure: the caller gets the count, the trace gets nothing.
  f.main->script = {StubRead{S_OK, 0, 0, "xy"}, StubRead{E_FAIL, 0, 0, "z"}};
  char buffer[4];
  EXPECT_EQ(f.duplicator->ReadBinary(buffer, 4, nullptr), S_OK);
  unsigned int count = 0;
  EXPECT_EQ(f.duplicator->ReadBinary(buffer, 4, &count), E_FAIL);
  EXPECT_EQ(count, 1u);  // what the failing main stream delivered
  EXPECT_EQ(f.trace->calls, (Calls{"binary 2 xy"}));
}

// A main stream that claims to have delivered more than the buffer holds.
class OverclaimingInput : public StubInput {
 public:
  // Only the claimed count is too large: the loop stays within `capacity`, so the test itself
  // never writes past the caller's buffer.
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    for (unsigned i = 0; i < capacity; ++i) buffer[i] = 'q';
    *count = capacity + 1000;
    return S_OK;
  }
};

TEST(InputDuplicator, TracesNoMoreThanTheBufferHolds) {
  OverclaimingInput* main = new OverclaimingInput();
  VelTestOutput* trace = new VelTestOutput();
  // Built directly, as the fixture creates a plain StubInput. The _var takes a reference of its
  // own, so the Release below gives back the one from `new` and leaves the _var as sole holder.
  VelIComSidlInputStream_var duplicator(new VelOmyInputStreamWithOutputStreamTrace(main, trace));
  duplicator->Release();
  main->Release();
  trace->Release();
  char buffer[3];
  unsigned int count = 0;
  EXPECT_EQ(duplicator->ReadBinary(buffer, 3, &count), S_OK);
  // The main stream claims 3 + 1000 = 1003 bytes, but the traced length is cut to the capacity of
  // 3. Passing 1003 on would make the trace read far beyond `buffer`.
  EXPECT_EQ(trace->calls, (Calls{"binary 3 qqq"}));
}

TEST(InputDuplicator, FailedBeginLeavesTheTraceUnbegunButEndStillEndsItFirst) {
  InputDuplicator f;
  f.main->begin = E_FAIL;
  EXPECT_EQ(f.duplicator->BeginStream(), E_FAIL);
  // The main stream is begun first and its failure stops the call, so the trace never hears of a
  // stream that did not open.
  EXPECT_TRUE(f.trace->calls.empty());
  f.main->end = E_UNEXPECTED;
  EXPECT_EQ(f.duplicator->EndStream(), E_UNEXPECTED);
  // EndStream reaches the trace although it was never begun: ending does not depend on how
  // BeginStream went. A trace stream must therefore accept an end without a begin.
  EXPECT_EQ(f.trace->calls, (Calls{"end"}));
  EXPECT_EQ(f.main->calls, (Calls{"Begin", "End"}));
}

TEST(InputDuplicator, AvailableBytesComeFromTheMainStreamAlone) {
  InputDuplicator f;
  f.main->available = 70;
  EXPECT_EQ(f.duplicator->GetAvailableBytes(), 70u);
  EXPECT_TRUE(f.trace->calls.empty());
}

TEST(OutputDuplicator, WritesMainFirstAndTracesWhatItAccepted) {
  OutputDuplicator f;
  ASSERT_TRUE(f.duplicator);
  EXPECT_STREQ(f.duplicator->IsA(), "VelOmyOutputStreamWithOutputStreamTrace");
  // The word given to AnswerOn is the first word of the log entry, so "int" sets the answer for
  // WriteInt.
  f.main->AnswerOn("int", E_FAIL);      // refused: not traced
  f.trace->AnswerOn("double", E_FAIL);  // a failing trace is not seen
  f.main->AnswerOn("string", S_FALSE);  // success at a limit: traced
  const char data[] = "xyz";
  EXPECT_EQ(f.duplicator->BeginStream(), S_OK);
  EXPECT_EQ(f.duplicator->WriteDouble(1.5), S_OK);
  EXPECT_EQ(f.duplicator->WriteInt(9), E_FAIL);
  EXPECT_EQ(f.duplicator->WriteString(VelUnicodeString("hi")), S_FALSE);
  EXPECT_EQ(f.duplicator->WriteBinary(data, 3), S_OK);
  // A write of no bytes is a write like any other and must appear in both logs as "binary 0".
  EXPECT_EQ(f.duplicator->WriteBinary(data, 0), S_OK);
  EXPECT_EQ(f.duplicator->EndStream(), S_OK);
  // The refused "int 9" is logged here since the stub records the call whatever it answers; its
  // absence from the trace's list is what shows that refused items are not traced.
  EXPECT_EQ(f.main->calls, (Calls{"begin", "double 1.5", "int 9", "string hi", "binary 3 xyz",
                                  "binary 0", "end"}));
  EXPECT_EQ(f.trace->calls, (Calls{"begin", "double 1.5", "string hi", "binary 3 xyz",
                                   "binary 0", "end"}));
  // Compares addresses, not contents: both binary writes passed `data`, and the trace must receive
  // that same pointer.
  EXPECT_EQ(f.trace->lastBinary, data);
}

TEST(OutputDuplicator, EndsTheTraceBeforeTheMainStream) {
  // One recorder of the calls of both streams, to see their order.
  struct Ordered : VelTestOutput {
    // Both streams get the same `log`, which they do not own; `name` tells whose entry it is.
    Ordered(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    // Records the name before handing over to the base, which still logs the call and gives the
    // answer set with AnswerOn.
    HRESULT EndStream() override {
      log->push_back(name);
      return VelTestOutput::EndStream();
    }
    std::vector<std::string>* log;
    const char* name;
  };
  std::vector<std::string> log;
  Ordered* main = new Ordered(&log, "main");
  Ordered* trace = new Ordered(&log, "trace");
  // With a refused begin the trace is not begun, so the test covers the order of ending in the
  // less usual case too.
  main->AnswerOn("begin", E_FAIL);
  main->AnswerOn("end", S_FALSE);
  VelIComSidlOutputStream_var duplicator =
      TessalineStreamFactory::CreateOutputStreamDuplicator(main, trace);
  main->Release();
  trace->Release();
  EXPECT_EQ(duplicator->BeginStream(), E_FAIL);
  EXPECT_TRUE(trace->calls.empty());  // not begun
  EXPECT_EQ(duplicator->EndStream(), S_FALSE);
  // Order matters here: a vector of {"main", "trace"} would fail.
  EXPECT_EQ(log, (Calls{"trace", "main"}));
}

TEST(Duplicators, FactoryRefusesNullArgumentsFirstThenSecond) {
  VelReportCapture capture;
  StubInput* input = new StubInput();
  VelTestOutput* output = new VelTestOutput();
  EXPECT_FALSE(TessalineStreamFactory::CreateInputStreamDuplicator(nullptr, output));
  EXPECT_FALSE(TessalineStreamFactory::CreateInputStreamDuplicator(input, nullptr));
  EXPECT_FALSE(TessalineStreamFactory::CreateOutputStreamDuplicator(nullptr, output));
  EXPECT_FALSE(TessalineStreamFactory::CreateOutputStreamDuplicator(output, nullptr));
  // Both arguments are null but only one report is expected, which makes 5 for the 5 calls: the
  // check stops at the first missing argument.
  EXPECT_FALSE(TessalineStreamFactory::CreateInputStreamDuplicator(nullptr, nullptr));
  ASSERT_EQ(capture.Count(), 5u);
  for (const auto& r : capture.reports)
    EXPECT_EQ(r.file, "Tessaline\\Brannock.m\\src\\TessalineStreamFactory");
  // Nothing was made, so nothing holds a reference on the stubs.
  EXPECT_EQ(input->Release(), 0u);
  // Release returns the references left, so 0 means the factory kept none on its refusals. The
  // stub is freed by this call and must not be used after it.
  EXPECT_EQ(output->Release(), 0u);
}

TEST(Duplicators, FactoryResultHoldsTheOnlyReferenceAndTheStreams) {
  StubInput* input = new StubInput();
  VelTestOutput* trace = new VelTestOutput();
  VelIComSidlInputStream_var duplicator =
      TessalineStreamFactory::CreateInputStreamDuplicator(input, trace);
  input->Release();
  trace->Release();
  // `alive` is a static count shared by all tests in the process, so a stub leaked by an earlier
  // test would make this one fail.
  EXPECT_EQ(StubInput::alive, 1);
  // 2 after adding one proves that the _var held the single reference; the Release on the next
  // line restores that state.
  EXPECT_EQ(duplicator->AddRef(), 2u);
  EXPECT_EQ(duplicator->Release(), 1u);
  // Drops the last reference. The duplicator is destroyed and lets go of both streams, which
  // brings the two counts to 0.
  duplicator = nullptr;
  EXPECT_EQ(StubInput::alive, 0);
  EXPECT_EQ(VelTestOutput::alive, 0);
}

// A missing main stream and a missing trace are two failures: each gives a
// report of its own, at construction and in every operation.
TEST(Duplicators, MissingMainAndMissingTraceReportApart) {
  // The line number is part of the key since two checks may share a message; with the message
  // alone they would count as one place.
  typedef std::pair<int, std::string> Place;
  double d = 0;
  int i = 0;
  VelUnicodeString s;
  char buffer[2];
  unsigned int count = 0;
  typedef std::function<void(VelIComSidlInputStream*)> InputCall;
  typedef std::function<void(VelIComSidlOutputStream*)> OutputCall;
  // GetAvailableBytes is left out because it needs only the main stream and would give no report
  // when just the trace is missing.
  const std::vector<InputCall> inputCalls = {
      [&](VelIComSidlInputStream* in) { in->BeginStream(); },
      [&](VelIComSidlInputStream* in) { in->ReadDouble(d); },
      [&](VelIComSidlInputStream* in) { in->ReadInt(i); },
      [&](VelIComSidlInputStream* in) { in->ReadString(s); },
      [&](VelIComSidlInputStream* in) { in->ReadBinary(buffer, 2, &count); },
      [&](VelIComSidlInputStream* in) { in->EndStream(); },
  };
  const std::vector<OutputCall> outputCalls = {
      [&](VelIComSidlOutputStream* out) { out->BeginStream(); },
      [&](VelIComSidlOutputStream* out) { out->WriteDouble(1); },
      [&](VelIComSidlOutputStream* out) { out->WriteInt(1); },
      [&](VelIComSidlOutputStream* out) { out->WriteString(s); },
      [&](VelIComSidlOutputStream* out) { out->WriteBinary("a", 1); },
      [&](VelIComSidlOutputStream* out) { out->EndStream(); },
  };
  StubInput* input = new StubInput();
  VelTestOutput* output = new VelTestOutput();
  // Each call gives exactly one report; its place (line and message).
  auto placeOf = [](VelReportCapture& capture) {
    EXPECT_EQ(capture.Count(), 1u);
    // EXPECT_EQ does not stop the test, so an empty capture must not be indexed; an empty Place
    // stands in for the report.
    Place place = capture.Count() ? Place(capture.reports[0].line, capture.reports[0].message) : Place();
    // Cleared after each call so that the next one is again expected to leave exactly one report.
    capture.Clear();
    return place;
  };
  // Sets drop duplicates, so their final size equals the number of reports only if every report
  // came from a place of its own.
  std::set<Place> inputPlaces, outputPlaces;
  for (const bool mainMissing : {true, false}) {
    SCOPED_TRACE(mainMissing ? "main missing" : "trace missing");
    VelReportCapture capture;
    // Exactly one stream is null in each pass: first the main stream, then the trace.
    auto* in = new VelOmyInputStreamWithOutputStreamTrace(mainMissing ? nullptr : input,
                                                          mainMissing ? output : nullptr);
    inputPlaces.insert(placeOf(capture));
    for (const InputCall& call : inputCalls) {
      call(in);
      inputPlaces.insert(placeOf(capture));
    }
    in->Release();
    // `output` takes the trace's role in the first pass and the main stream's in the second, where
    // the trace is null.
    auto* out = new VelOmyOutputStreamWithOutputStreamTrace(mainMissing ? nullptr : output,
                                                            mainMissing ? output : nullptr);
    outputPlaces.insert(placeOf(capture));
    for (const OutputCall& call : outputCalls) {
      call(out);
      outputPlaces.insert(placeOf(capture));
    }
    out->Release();
  }
  // Two passes with one report from the constructor and one from each of the 6 calls: 2 * (1 + 6)
  // = 14 different places.
  EXPECT_EQ(inputPlaces.size(), 2 * (1 + inputCalls.size()));
  EXPECT_EQ(outputPlaces.size(), 2 * (1 + outputCalls.size()));
  input->Release();
  output->Release();
}

TEST(Duplicators, MissingStreamMakesEveryOperationFailUnexpected) {
  const char kInputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyInputStreamWithOutputStreamTrace";
  const char kOutputFile[] = "Tessaline\\Brannock.m\\src\\VelOmyOutputStreamWithOutputStreamTrace";
  VelReportCapture capture;
  StubInput* input = new StubInput();
  VelTestOutput* output = new VelTestOutput();
  input->available = 12;

  VelOmyInputStreamWithOutputStreamTrace* in =
      new VelOmyInputStreamWithOutputStreamTrace(input, nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].file, kInputFile);
  // `d`, `i` and `count` may stay without a value: they are only passed by reference to calls that
  // fail, and are not read afterwards.
  double d;
  int i;
  VelUnicodeString s;
  char buffer[2];
  unsigned int count;
  EXPECT_EQ(in->BeginStream(), E_UNEXPECTED);
  EXPECT_EQ(in->ReadDouble(d), E_UNEXPECTED);
  EXPECT_EQ(in->ReadInt(i), E_UNEXPECTED);
  EXPECT_EQ(in->ReadString(s), E_UNEXPECTED);
  EXPECT_EQ(in->ReadBinary(buffer, 2, &count), E_UNEXPECTED);
  EXPECT_EQ(in->EndStream(), E_UNEXPECTED);
  // One report from construction plus one from each of the 6 failed operations.
  EXPECT_EQ(capture.Count(), 7u);
  EXPECT_EQ(in->GetAvailableBytes(), 12u);  // needs only the main stream
  EXPECT_EQ(capture.Count(), 7u);
  // The six failed operations left no entry on the main stream, so both streams are checked before
  // either is called.
  EXPECT_EQ(input->calls, (Calls{"Available"}));
  in->Release();

  // Without this, reports[0] below would still be the input duplicator's and the file check would
  // fail.
  capture.Clear();
  VelOmyOutputStreamWithOutputStreamTrace* out =
      new VelOmyOutputStreamWithOutputStreamTrace(nullptr, output);
  EXPECT_EQ(out->BeginStream(), E_UNEXPECTED);
  EXPECT_EQ(out->WriteDouble(1), E_UNEXPECTED);
  EXPECT_EQ(out->WriteInt(1), E_UNEXPECTED);
  EXPECT_EQ(out->WriteString(s), E_UNEXPECTED);
  EXPECT_EQ(out->WriteBinary("a", 1), E_UNEXPECTED);
  EXPECT_EQ(out->EndStream(), E_UNEXPECTED);
  EXPECT_EQ(capture.Count(), 7u);
  EXPECT_EQ(capture.reports[0].file, kOutputFile);
  EXPECT_TRUE(output->calls.empty());  // nothing is called on the stream present
  out->Release();

  capture.Clear();
  VelOmyInputStreamWithOutputStreamTrace* bare =
      new VelOmyInputStreamWithOutputStreamTrace(nullptr, nullptr);
  EXPECT_EQ(capture.Count(), 1u);  // the main stream only
  EXPECT_EQ(bare->GetAvailableBytes(), 0u);
  // Without a main stream the call answers 0 and adds a report: 1 from construction + 1.
  EXPECT_EQ(capture.Count(), 2u);
  bare->Release();
  input->Release();
  output->Release();
}
