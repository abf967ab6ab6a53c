// A recorded query or answer read in clear (brannock dump --clear).
#include "RecordInClear.h"

#include <vector>

#include "PLMMaintenanceCompatibilityServices.h"
#include "PLMMaintenanceMessageStorage.h"
#include "PLMMaintenanceMessageStreamId.h"
#include "RecordReader.h"
#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyInputStreamItems.h"
#include "VelOmyOutputStreamEnveloppe.h"

namespace {

// Hands on the items the unscrambling writes into it, each as a record item.
class ItemsInClear : public VelIComSidlOutputStream {
 public:
  // Only a reference to the callback is kept, so the function passed in must outlive this object.
  explicit ItemsInClear(const std::function<void(RecordItem&)>& item) : _item(item) {}
  HRESULT BeginStream() override { return S_OK; }
  HRESULT WriteDouble(double v) override {
    RecordItem item;
    item.kind = ItemKind::Double;
    item.doubleValue = v;
    return _Give(item);
  }
  HRESULT WriteInt(int v) override {
    RecordItem item;
    item.kind = ItemKind::Int;
    item.intValue = v;
    return _Give(item);
  }
  HRESULT WriteString(const VelUnicodeString& v) override {
    RecordItem item;
    item.kind = ItemKind::String;
    item.bytes = v.GetUTF8();
    // The size counts UTF-8 bytes, not characters: "é" gives 2.
    item.size = item.bytes.size();
    return _Give(item);
  }
  HRESULT WriteBinary(const char* data, int length) override {
    // A null pointer is accepted only with length 0, which gives an empty binary; the size_t
    // conversion below needs a length that is not negative.
    if (length < 0 || (!data && length > 0)) return E_INVALIDARG;
    RecordItem item;
    item.kind = ItemKind::Binary;
    item.bytes.assign(data ? data : "", size_t(length));
    item.size = item.bytes.size();
    return _Give(item);
  }
  HRESULT EndStream() override { return S_OK; }

 private:
  // The callback returns nothing, so it cannot stop the reading: S_OK goes back whatever it did.
  // The item's offset stays 0, since no place in the stream is known here.
  HRESULT _Give(RecordItem& item) {
    _item(item);
    return S_OK;
  }
  const std::function<void(RecordItem&)>& _item;
};

// The kinds of the items of a record, in order, so that the answer read in
// clear is read item by item in the same shape: every item counts, a binary
// of no bytes too. False when the record is damaged.
bool RecordShape(VelOmyStreamHandler* record, std::vector<int>* kinds) {
  RecordReader reader(record);
  // Only the kinds matter here, so payloads are passed over without being kept; their counts are
  // still checked.
  reader.KeepAtMost(0);
  RecordItem item;
  RecordReader::Step step;
  while ((step = reader.Next(item)) == RecordReader::Step::Item) kinds->push_back(int(item.kind));
  // A record that stops after a whole item without its end tag also answers End, so its shape is
  // accepted. An int, an empty binary and a string give the kinds Int, Binary, String.
  return step == RecordReader::Step::End;
}

// Reads an answer by pairing it with its query: both records go to the compatibility services,
// which give an input stream, and the shape taken from the stored answer says which type to ask of
// that stream at each step. Every path after the two records are opened runs through the releases
// at the end.
HRESULT DumpAnswer(PLMMaintenanceMessageStorage& storage, const PLMMaintenanceMessageStreamId& id,
                   VelIComSidlOutputStream* printer, std::string* why) {
  // The query has the same processor class and index as the answer and differs only in message
  // type: the output message is the query, the input message the answer.
  const PLMMaintenanceMessageStreamId queryId(id.GetMessageProcessorClass(), id.GetMessageIndex(),
                                              PLMMaintenanceOutputMessage);
  if (!storage.HasMessageStream(queryId)) {
    *why = "the answer's query " + queryId.ConvertToString().GetUTF8() + " is not recorded";
    return E_FAIL;
  }
  VelOmyStreamHandler* queryRecord = storage.GetMessageStream(queryId);
  VelOmyStreamHandler* answerRecord = storage.GetMessageStream(id);
  // Starting from a failure lets the two error branches below set only the reason and still skip
  // the reading.
  HRESULT hr = E_FAIL;
  std::vector<int> shape;
  VelIComSidlInputStream* answer = nullptr;
  if (!queryRecord || !answerRecord) {
    *why = "cannot open the records of the exchange";
  } else if (!RecordShape(answerRecord, &shape)) {
    *why = "the answer record is damaged";
  } else {
    hr = S_OK;
  }
  if (SUCCEEDED(hr)) {
    hr = PLMMaintenanceCompatibilityServices::CreateUnscrambledInput(&answer, queryRecord,
                                                                     answerRecord);
    if (FAILED(hr) || !answer) {
      *why = "the exchange cannot be read in clear";
      // A success without a stream is turned into a failure, because the next block uses the
      // pointer unchecked.
      if (SUCCEEDED(hr)) hr = E_FAIL;
    }
  }
  if (SUCCEEDED(hr)) {
    hr = answer->BeginStream();
    if (SUCCEEDED(hr)) hr = printer->BeginStream();
    VelOmyInputStreamItems items(answer);
    // Each kind is also its record tag, so it can be passed as the type to copy. Written keeps
    // empty binaries in the output, so the items stay in step with the shape.
    for (size_t i = 0; i < shape.size() && SUCCEEDED(hr); ++i)
      hr = VelOmyCopyTypedItem(shape[i], items, printer, VelOmyEmptyBinary::Written);
    if (FAILED(hr)) {
      *why = "the answer does not read in clear";
    } else {
      answer->EndStream();
      hr = printer->EndStream();
    }
  }
  // Each pointer is tested because a failure may have left one null while another holds a
  // reference.
  if (answer) answer->Release();
  if (answerRecord) answerRecord->Release();
  if (queryRecord) queryRecord->Release();
  return hr;
}

}  // namespace

bool NamesExchangeRecord(const std::string& stored) {
  PLMMaintenanceMessageStreamId id;
  // The whole check is whether the name parses as a stream id; the recording is not consulted, so
  // a true answer does not mean that the stream exists.
  return id.BuildFromString(VelUnicodeString(stored)) == S_OK;
}

HRESULT ReadInClear(const RecordingFile& file, const std::string& stored,
                    const std::function<void(RecordItem&)>& item, std::string* why) {
  std::string ignored;
  // Pointing at a local string lets every branch below write a reason without testing for null.
  if (!why) why = &ignored;
  PLMMaintenanceMessageStreamId id;
  if (!file.Messages() || id.BuildFromString(VelUnicodeString(stored)) != S_OK) {
    *why = "not the query or answer of an exchange";
    return E_INVALIDARG;
  }
  PLMMaintenanceMessageStorage storage(file.Messages());
  // Declared before the envelope, so it is destroyed after it: the envelope points at this object
  // on the stack.
  ItemsInClear items(item);
  // The services hand the printer on by its interface: an envelope answers
  // for it, whatever the printer's class knows of interfaces.
  VelIComSidlOutputStream_var envelope;
  envelope.Attach(new VelOmyOutputStreamEnveloppe(&items));
  VelIComSidlOutputStream* printer = envelope.GetPointer();
  // The id's type picks the route: a query is unscrambled from its own record, while an answer
  // needs its query as well.
  switch (id.GetMessageType()) {
    case PLMMaintenanceOutputMessage: {
      const HRESULT hr =
          PLMMaintenanceCompatibilityServices::ExtractUnscrambledPLMMaintenanceStream(printer, storage,
                                                                                      id);
      if (FAILED(hr)) *why = "the query does not read in clear";
      return hr;
    }
    case PLMMaintenanceInputMessage:
      return DumpAnswer(storage, id, printer, why);
    default:
      *why = "only queries and answers are scrambled";
      return E_INVALIDARG;
  }
}
