// The identifier of a recorded message stream and its stream name.
#include "PLMMaintenanceMessageStreamId.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "VelOmyReport.h"
#include "VelToken.h"

// Converts between an identifier, made of an index, a processor class and a message type, and the
// stream name that joins them with underscores. ConvertToString writes the name; BuildFromString
// splits it with ExtractTokens and reads the parts back. LogoutProcessor is the exception, as its
// name carries no index. Reading is looser than writing, so an accepted name need not be the one
// ConvertToString gives, and PLMMaintenanceMessageIterator compares the two for that reason.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(PLMMaintenanceMessageStreamId);

// The constant texts, built when the library is loaded.
static const VelUnicodeString kOutputText("Output");
static const VelUnicodeString kInputText("Input");
static const VelUnicodeString kCallStackText("CallStack");
static const VelUnicodeString kLogoutProcessor("LogoutProcessor");

// The separator of the parts of a name, built on first use.
static const VelUnicodeString& Separator() {
  static const VelUnicodeString separator("_");
  return separator;
}

const VelUnicodeString ConvertMessageTypeToString(PLMMaintenanceMessageStreamType type) {
  switch (type) {
    case PLMMaintenanceOutputMessage: return kOutputText;
    case PLMMaintenanceInputMessage: return kInputText;
    case PLMMaintenanceCallStackMessage: return kCallStackText;
  }
  VelOmyReportMessage("Unexpected message type");
  return kOutputText;
}

// The match is exact, and type keeps its value when the text is unknown.
HRESULT ConvertStringToMessageType(const VelUnicodeString& text,
                                   PLMMaintenanceMessageStreamType& type) {
  if (text == kOutputText) {
    type = PLMMaintenanceOutputMessage;
  } else if (text == kInputText) {
    type = PLMMaintenanceInputMessage;
  } else if (text == kCallStackText) {
    type = PLMMaintenanceCallStackMessage;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

// The index -1 stands for no index, the same value that BuildFromString stores for a name of two
// parts.
PLMMaintenanceMessageStreamId::PLMMaintenanceMessageStreamId()
    : _index(-1), _type(PLMMaintenanceOutputMessage) {}

PLMMaintenanceMessageStreamId::PLMMaintenanceMessageStreamId(const VelUnicodeString& processorClass,
                                                             int index,
                                                             PLMMaintenanceMessageStreamType type)
    : _processorClass(processorClass), _index(index), _type(type) {}

PLMMaintenanceMessageStreamId::PLMMaintenanceMessageStreamId(
    const PLMMaintenanceMessageStreamId& other) = default;

PLMMaintenanceMessageStreamId& PLMMaintenanceMessageStreamId::operator=(
    const PLMMaintenanceMessageStreamId& other) = default;

PLMMaintenanceMessageStreamId::~PLMMaintenanceMessageStreamId() = default;

VelUnicodeString PLMMaintenanceMessageStreamId::GetMessageProcessorClass() const {
  return _processorClass;
}

int PLMMaintenanceMessageStreamId::GetMessageIndex() const { return _index; }

PLMMaintenanceMessageStreamType PLMMaintenanceMessageStreamId::GetMessageType() const {
  return _type;
}

VelUnicodeString PLMMaintenanceMessageStreamId::ConvertToString() const {
  VelUnicodeString name;
  if (_processorClass != kLogoutProcessor) {
    char index[32];
    // The precision pads to at least four digits and cuts nothing: 7 gives "0007_", so class P
    // with type Input becomes "0007_P_Input", while 12345 gives "12345_".
    std::snprintf(index, sizeof(index), "%-.4d_", _index);
    name = VelUnicodeString(index);
  }
  const VelUnicodeString typeText = ConvertMessageTypeToString(_type);
  name += _processorClass;
  name += Separator();
  name += typeText;
  return name;
}

// The index part read as "%d" reads it (leading blanks, a sign, digits; what
// follows the digits is ignored), except that a number outside the 32-bit
// range is no number: "%d" would give a value the name does not hold.
static bool ParseIndex(const std::string& text, int* index) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked at each digit so that the next multiplication cannot overflow. One more than INT_MAX
    // is let through because "-2147483648" is a valid index; without the minus sign the same
    // digits fail the range test below.
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  // A text without digits, such as "+" or "P", is no index.
  if (i == first) return false;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  *index = static_cast<int>(value);
  return true;
}

int PLMMaintenanceMessageStreamId::ExtractTokens(const VelUnicodeString& name,
                                                 VelUnicodeString* parts) {
  VelToken tokens(name);
  int count = 0;
  VelUnicodeString part;
  while (tokens.GetNextToken(Separator(), part) == 0) {
    // The array holds three parts, so a fourth one ends the split before anything is written past
    // the end. "1_P_Input_x" gives -1, which the caller's count test refuses.
    if (count == 3) return -1;
    parts[count++] = part;
  }
  return count;
}

// Fills the identifier step by step, so it is meaningful only after S_OK. For "x_P_Input" the type
// and class are already set when the index fails, and the old index remains.
HRESULT PLMMaintenanceMessageStreamId::BuildFromString(const VelUnicodeString& name) {
  VelUnicodeString parts[3];
  const int count = ExtractTokens(name, parts);
  if (count != 2 && count != 3) return E_INVALIDARG;
  // The type is the last part and the class the one before it, so counting from the end serves
  // names of two and of three parts alike.
  if (ConvertStringToMessageType(parts[count - 1], _type) != S_OK) return E_INVALIDARG;
  _processorClass = parts[count - 2];
  if (count == 2) {
    _index = -1;
    // Only LogoutProcessor may go without an index: "LogoutProcessor_Output" is accepted and
    // "P_Output" is not.
    return _processorClass == kLogoutProcessor ? S_OK : E_FAIL;
  }
  return ParseIndex(parts[0].GetUTF8(), &_index) ? S_OK : E_FAIL;
}
