// The identifier of one recorded message stream: the processor class, the
// message index and the message type of one side of an exchange, and the
// stream name that a recording carries on disk ("0007_P_Output",
// "LogoutProcessor_Input"). The names are a file format: exact to the
// character.
#ifndef PLMMaintenanceMessageStreamId_h
#define PLMMaintenanceMessageStreamId_h

#include "VelResult.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

// Which side of an exchange a message stream holds; the text of each value
// is the last part of a stream name.
enum PLMMaintenanceMessageStreamType {
  PLMMaintenanceOutputMessage = 0,    // "Output": the query the client wrote
  PLMMaintenanceInputMessage = 1,     // "Input": the answer the client read
  PLMMaintenanceCallStackMessage = 2  // "CallStack"
};

class BRANNOCK_API PLMMaintenanceMessageStreamId {
 public:
  // Empty processor class, index -1, type PLMMaintenanceOutputMessage.
  PLMMaintenanceMessageStreamId();
  // Keeps the three values as given; nothing is checked.
  PLMMaintenanceMessageStreamId(const VelUnicodeString& processorClass, int index,
                                PLMMaintenanceMessageStreamType type);
  // Copies the three values.
  PLMMaintenanceMessageStreamId(const PLMMaintenanceMessageStreamId& other);
  // Copies the three values.
  PLMMaintenanceMessageStreamId& operator=(const PLMMaintenanceMessageStreamId& other);
  ~PLMMaintenanceMessageStreamId();

  // The processor class of the message.
  VelUnicodeString GetMessageProcessorClass() const;
  // The exchange index (-1 when the name has none).
  int GetMessageIndex() const;
  // Query (PLMMaintenanceOutputMessage) or answer (PLMMaintenanceInputMessage).
  PLMMaintenanceMessageStreamType GetMessageType() const;

  // The stream name: index ("%-.4d"), processor class and type text joined
  // by "_"; for the processor class "LogoutProcessor" no index part.
  VelUnicodeString ConvertToString() const;
  // Parses a stream name. S_OK; E_INVALIDARG (not 2 or 3 parts, or an
  // unknown type text: the identifier is unchanged); E_FAIL (two parts
  // with a processor class other than "LogoutProcessor", or a first part
  // that is not a number: the identifier holds the remains of the parse).
  HRESULT BuildFromString(const VelUnicodeString& name);

 private:
  // Splits `name` at "_" into parts[0..2]; the number of parts, or -1 when
  // a fourth part is found.
  int ExtractTokens(const VelUnicodeString& name, VelUnicodeString* parts);

  VelUnicodeString _processorClass;
  int _index;
  PLMMaintenanceMessageStreamType _type;
};

// "Output", "Input" or "CallStack"; an unknown value is reported and gives
// "Output".
BRANNOCK_API const VelUnicodeString ConvertMessageTypeToString(PLMMaintenanceMessageStreamType type);
// S_OK with `type` set on an exact match of a type text; E_INVALIDARG and
// `type` unchanged otherwise.
BRANNOCK_API HRESULT ConvertStringToMessageType(const VelUnicodeString& text,
                                                PLMMaintenanceMessageStreamType& type);

#endif
