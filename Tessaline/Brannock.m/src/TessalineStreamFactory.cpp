// The static factory of the library's streams.
#include "TessalineStreamFactory.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(TessalineStreamFactory);

namespace {

// Hands a newly made object (one creation reference) over to a _var.
template <class Var, class Object>
Var HandOver(Object* object) {
  if (!object) return Var();
  Var result(object);
  object->Release();
  return result;
}

}  // namespace

// Factory functions join here as their stream classes are built.

// --- content analysers ---

#include "VelOmyOutputStreamNorvSessionQuarnExtractor.h"

VelIComSidlOutputStream_var TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(
    VelIComSidlOutputStream* session, VelIComSidlOutputStream* quarn) {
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
