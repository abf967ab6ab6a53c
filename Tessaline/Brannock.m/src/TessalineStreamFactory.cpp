// The static factory of the library's streams.
#include "TessalineStreamFactory.h"

#include "VelOmyInputStreamBuffer.h"
#include "VelOmyInputStreamFromEndianSafeStream.h"
#include "VelOmyInputStreamFromFile.h"
#include "VelOmyInputStreamWithOutputStreamTrace.h"
#include "VelOmyOutputStreamNorvSessionQuarnExtractor.h"
#include "VelOmyOutputStreamTraceAsEndianSafeStream.h"
#include "VelOmyOutputStreamTraceAsFile.h"
#include "VelOmyOutputStreamWithOutputStreamTrace.h"
#include "VelOmyReport.h"

// Creates the library's concrete streams and returns them as counted interface pointers, so that
// callers depend on the interfaces alone. Functions that take pointers refuse null with a report
// and an empty result; those that take a path pass it on untested. HandOver then settles the
// ownership of the new object in the same way for all of them.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(TessalineStreamFactory);

namespace {

// Hands a newly made object (one creation reference) over to a _var.
template <class Var, class Object>
Var HandOver(Object* object) {
  // Without this test the release below would be called through a null pointer.
  if (!object) return Var();
  Var result(object);
  // The _var has taken its own reference, so the count goes from one to two and back to one.
  // Releasing before the _var exists would destroy the object.
  object->Release();
  return result;
}

}  // namespace

// --- the typed storage streams and the buffer input stream ---

VelIComSidlOutputStream_var TessalineStreamFactory::CreateOutputStreamToVelStream(
    VelOmyStreamHandler* stream) {
  if (!stream) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  return HandOver<VelIComSidlOutputStream_var>(new VelOmyOutputStreamTraceAsEndianSafeStream(stream));
}

VelIComSidlInputStream_var TessalineStreamFactory::CreateInputStreamFromVelStream(
    VelOmyStreamHandler* stream) {
  if (!stream) {
    VelOmyReport();
    return VelIComSidlInputStream_var();
  }
  // PLMMaintenanceCompatibilityServices reads a recorded answer through this stream, and treats an
  // empty result as a failure.
  return HandOver<VelIComSidlInputStream_var>(new VelOmyInputStreamFromEndianSafeStream(stream));
}

VelIComSidlInputStream_var TessalineStreamFactory::CreateStreamToBufferInputStream(
    VelOmyStreamHandler* stream) {
  if (!stream) {
    VelOmyReport();
    return VelIComSidlInputStream_var();
  }
  // Takes the same argument as CreateInputStreamFromVelStream and differs only in the class it
  // makes, so the function chosen decides how the content is read.
  return HandOver<VelIComSidlInputStream_var>(new VelOmyInputStreamBuffer(stream));
}

// --- file, text trace and duplicator streams ---

// A missing file shows when the stream is begun.
VelIComSidlInputStream_var TessalineStreamFactory::CreateInputStreamFromFile(
    const VelUnicodeString& path) {
  return HandOver<VelIComSidlInputStream_var>(new VelOmyInputStreamFromFile(path));
}

// A bad path shows when the stream is begun.
VelIComSidlOutputStream_var TessalineStreamFactory::CreateOutputStreamToTextFile(
    const VelUnicodeString& path) {
  return HandOver<VelIComSidlOutputStream_var>(new VelOmyOutputStreamTraceAsFile(path));
}

VelIComSidlInputStream_var TessalineStreamFactory::CreateInputStreamDuplicator(
    VelIComSidlInputStream* input, VelIComSidlOutputStream* trace) {
  if (!input) {
    VelOmyReport();
    return VelIComSidlInputStream_var();
  }
  // The trace is not optional: a caller that wants no copy has to use its input stream directly.
  if (!trace) {
    VelOmyReport();
    return VelIComSidlInputStream_var();
  }
  return HandOver<VelIComSidlInputStream_var>(
      new VelOmyInputStreamWithOutputStreamTrace(input, trace));
}

VelIComSidlOutputStream_var TessalineStreamFactory::CreateOutputStreamDuplicator(
    VelIComSidlOutputStream* main, VelIComSidlOutputStream* trace) {
  // Both parameters have the same type, so swapped arguments compile without complaint; the main
  // stream comes first and the trace second.
  if (!main) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  if (!trace) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  return HandOver<VelIComSidlOutputStream_var>(
      new VelOmyOutputStreamWithOutputStreamTrace(main, trace));
}

// --- content analysers ---

VelIComSidlOutputStream_var TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(
    VelIComSidlOutputStream* session, VelIComSidlOutputStream* quarn) {
  // Here too the order alone tells the two outputs apart: session first, then quarn. Each is
  // required, even if the caller wants just one of them.
  if (!session) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  if (!quarn) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  return HandOver<VelIComSidlOutputStream_var>(
      new VelOmyOutputStreamNorvSessionQuarnExtractor(session, quarn));
}
