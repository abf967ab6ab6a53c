// Reading scrambled traffic in clear. The scrambling is done by two
// components of another library, created by class name and given the tube
// to stand in front of: "VelPLMScramblingTube" (queries written to it are
// scrambled, answers read from it come in clear) and
// "VelPLMUnscramblingTube" (queries written to it reach the wrapped tube in
// clear). These static operations put them in front of tubes and of
// recorded messages. Every failure is reported before it is returned.
#ifndef PLMMaintenanceCompatibilityServices_h
#define PLMMaintenanceCompatibilityServices_h

#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyStreamHandler.h"

#include "BrannockExport.h"

class BRANNOCK_API PLMMaintenanceCompatibilityServices {
 public:
  // The services hold nothing: assigning changes nothing.
  PLMMaintenanceCompatibilityServices& operator=(const PLMMaintenanceCompatibilityServices&) {
    return *this;
  }

  // `tube` wrapped in a "VelPLMScramblingTube"; null when the component
  // cannot be made or refuses the tube.
  static VelIComSidlStreamTube_var CreateScramblingTube(const VelIComSidlStreamTube_var& tube);
  // `tube` wrapped in a "VelPLMUnscramblingTube"; null likewise.
  static VelIComSidlStreamTube_var CreateUnscramblingTube(const VelIComSidlStreamTube_var& tube);

  // A stream that passes a whole scrambled query (BeginStream, items,
  // EndStream) on to `output` unscrambled; null on failure.
  static VelIComSidlOutputStream_var CreateUnscrambledOutput(const VelIComSidlOutputStream_var& output);

  // Replays a recorded exchange through a scrambling tube, the recorded
  // query first, and gives in `answer` a stream that reads the recorded
  // answer in clear (one reference for the caller). E_UNEXPECTED for a null
  // record or when a piece cannot be made; a failure of the replay is
  // passed on.
  static HRESULT CreateUnscrambledInput(VelIComSidlInputStream** answer,
                                        VelOmyStreamHandler* queryRecord,
                                        VelOmyStreamHandler* answerRecord);

  // Copies the message stream `id` of `storage`, unscrambled, into
  // `output`. E_FAIL when the storage has no such stream (nothing is
  // written); otherwise the result of the copy.
  static HRESULT ExtractUnscrambledPLMMaintenanceStream(VelIComSidlOutputStream* output,
                                                        PLMMaintenanceMessageStorage& storage,
                                                        const PLMMaintenanceMessageStreamId& id);

 private:
  static VelIComSidlStreamTube_var CreateWrappedTube(const VelIComSidlStreamTube_var& tube,
                                                     const VelUnicodeString& className);
};

#endif
