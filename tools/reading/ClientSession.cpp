// A client's session through a session record manager.
#include "ClientSession.h"


namespace {

// Writes the items in order and stops at the first failure.
HRESULT WriteQuery(VelIComSidlOutputStream* q, const std::vector<RecordItem>& items) {
  HRESULT hr = q->BeginStream();
  for (const RecordItem& item : items) {
    if (FAILED(hr)) break;
    switch (item.kind) {
      case ItemKind::Int: hr = q->WriteInt(item.intValue); break;
      case ItemKind::Double: hr = q->WriteDouble(item.doubleValue); break;
      case ItemKind::String: hr = q->WriteString(VelUnicodeString(item.bytes)); break;
      case ItemKind::Binary: hr = q->WriteBinary(item.bytes.data(), int(item.bytes.size())); break;
    }
  }
  // The stream is ended even after a failed item, but the earlier failure is the one returned,
  // since it tells the cause.
  const HRESULT end = q->EndStream();
  return FAILED(hr) ? hr : end;
}

// Reads the whole answer in the shape of the query, a binary in one read.
HRESULT ReadAnswer(VelIComSidlInputStream* a, const std::vector<RecordItem>& shape) {
  HRESULT hr = a->BeginStream();
  for (const RecordItem& item : shape) {
    if (FAILED(hr)) break;
    int i = 0;
    double d = 0;
    VelUnicodeString s;
    switch (item.kind) {
      case ItemKind::Int: hr = a->ReadInt(i); break;
      case ItemKind::Double: hr = a->ReadDouble(d); break;
      case ItemKind::String: hr = a->ReadString(s); break;
      case ItemKind::Binary: {
        // One byte more than the query's binary, so the buffer is not empty even for an empty
        // item. What is read is dropped; only the result code matters here.
        std::vector<char> buffer(item.bytes.size() + 1);
        unsigned int count = 0;
        hr = a->ReadBinary(buffer.data(), unsigned(buffer.size()), &count);
        break;
      }
    }
  }
  const HRESULT end = a->EndStream();
  return FAILED(hr) ? hr : end;
}

}  // namespace

void ClientSession::Heard::ReportTubeError(const VelUnicodeString&, HRESULT, const VelUnicodeString& text) {
  last = text.GetUTF8();
  ++count;
}

// Each step that fails returns early and leaves `_factory` null, which is what Ready() tests. A
// manager already made is kept for the destructor to release. The path is set before the factory
// is asked for.
ClientSession::ClientSession(const char* className, const std::string& path) {
  void* out = nullptr;
  if (FAILED(VelInstantiateComponent(className, VelIOmySessionRecordManager::ClassId(), &out))) return;
  // The void pointer is taken as a VelBaseUnknown first and then cast down, so that the compiler
  // can adjust the address to the derived interface.
  _manager = static_cast<VelIOmySessionRecordManager*>(static_cast<VelBaseUnknown*>(out));
  if (FAILED(_manager->SetPathToRecordData(path.c_str()))) return;
  void* factory = nullptr;
  if (SUCCEEDED(_manager->QueryInterface(VelIOmyTubeFactory::ClassId(), &factory))) {
    _factory = static_cast<VelIOmyTubeFactory*>(static_cast<VelBaseUnknown*>(factory));
    _factory->SetErrorReporter(&_heard);
  }
}

ClientSession::~ClientSession() {
  if (_factory) {
    // The reporter is a member of this object, so it is withdrawn before the release: should
    // anyone else still hold the factory, it keeps no pointer to `_heard`.
    _factory->SetErrorReporter(nullptr);
    _factory->Release();
  }
  if (_manager) _manager->Release();
}

bool ClientSession::OpensMessages() const {
  // The storage is opened only to learn whether it can be, and its reference is given back at
  // once.
  VelOmyStorageHandler* messages = _manager ? _manager->OpenMessageStorage() : nullptr;
  if (!messages) return false;
  messages->Release();
  return true;
}

// A known key gets its new value in place, so each key is held once. Both paths end in Reinsert,
// since either change can move the text the dictionary points to.
void ClientSession::SetParameter(const std::string& key, const std::string& value) {
  for (auto& kv : _parameters) {
    if (kv.first == key) {
      kv.second = value;
      Reinsert();
      return;
    }
  }
  _parameters.emplace_back(key, value);
  Reinsert();
}

// The dictionary points into _parameters: every value again after a change.
void ClientSession::Reinsert() {
  // Growing the vector moves the strings, and a short string keeps its characters inside itself,
  // so even values that did not change may have a new address.
  for (auto& kv : _parameters) _dico.Insert(kv.first.c_str(), const_cast<char*>(kv.second.c_str()));
}

// Goes through tube, query stream and answer stream in turn. The answer is asked for only when the
// whole query was written, and each stream is released before the next step. The processor class
// stays among the parameters until the next Run replaces it.
HRESULT ClientSession::Run(const std::string& processorClass, const std::vector<RecordItem>& query) {
  if (!_factory) return E_UNEXPECTED;
  SetParameter("SidlProcessorClass", processorClass);
  VelIComSidlStreamTube* tube = nullptr;
  HRESULT hr = _factory->CreateTube(&_dico, &tube);
  if (FAILED(hr)) return hr;
  VelIComSidlOutputStream* q = nullptr;
  hr = tube->GetQueryStream(&q);
  if (SUCCEEDED(hr)) {
    hr = WriteQuery(q, query);
    q->Release();
  }
  if (SUCCEEDED(hr)) {
    VelIComSidlInputStream* a = nullptr;
    hr = tube->GetAnswerStream(&a);
    if (SUCCEEDED(hr)) {
      hr = ReadAnswer(a, query);
      a->Release();
    }
  }
  // Reached by success and failure alike once a tube exists, so no path after CreateTube may
  // return before it.
  tube->Release();
  return hr;
}

void ClientSession::StartForceRecording(const std::string& reason) {
  if (_factory) _factory->StartForceRecording(reason.c_str());
}
void ClientSession::StopForceRecording() {
  if (_factory) _factory->StopForceRecording();
}
void ClientSession::ResetIds() {
  if (_factory) _factory->ResetIDs();
}
