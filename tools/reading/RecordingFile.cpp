// Recording files opened for reading.
#include "RecordingFile.h"

#include <vector>

#include "PLMMaintenanceMessageStreamId.h"
#include "ReportTrap.h"
#include "ResultName.h"
#include "StandardInput.h"

// Opens a recording's root storage and its "Messages" storage for reading, and turns what the
// storage runtime reports during a step into a short reason. Open comes first: listing, name
// lookup and the two-argument OpenStream work on the "Messages" storage it leaves. A step that can
// fail takes a mark on a ReportTrap beforehand, so its reason is not one left by an earlier step.
// The object owns a reference to each storage and releases the inner one before the root.
RecordingFile::~RecordingFile() {
  if (_messages) _messages->Release();
  if (_root) _root->Release();
}

// With path "a.rec", the reason `Storage file "a.rec": no page` becomes `no page`; a reason that
// starts otherwise comes back unchanged.
std::string RecordingFile::StorageReason(const std::string& reason, const std::string& path) {
  const std::string prefix = "Storage file \"" + path + "\": ";
  if (reason.compare(0, prefix.size(), prefix) == 0) return reason.substr(prefix.size());
  return reason;
}

HRESULT RecordingFile::Open(const std::string& given, bool needMessages, bool checkWhole) {
  const std::string path = InputPath(given, &_reason);
  if (path.empty()) return E_FAIL;
  _path = path;
  ReportTrap trap;
  size_t mark = trap.Mark();
  _root = new VelOmyStorageHandler(VelUnicodeString(path), VEL_STG_READ | (checkWhole ? VEL_STG_CHECK_WHOLE : 0), 1);
  // The handler object exists even when the open failed, so GetStorage() decides, not the pointer.
  if (!_root->GetStorage()) {
    _reason = trap.ReportedSince(mark) ? CleanReason(trap.ReasonSince(mark)) : "cannot be opened";
    return E_FAIL;
  }
  mark = trap.Mark();
  _messages = _root->OpenStorage("Messages", VEL_STG_READ, 1);
  if (!_messages) {
    // Null with a report is a failure even when `needMessages` is false; null without one means
    // the storage is absent, which only some callers mind.
    if (trap.ReportedSince(mark)) {
      _reason = CleanReason(trap.ReasonSince(mark));
      return E_FAIL;
    }
    if (needMessages) {
      _reason = "holds no recording (no \"Messages\" storage)";
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT RecordingFile::ListStreams(std::vector<StreamEntry>& entries) {
  entries.clear();
  if (!_messages) {
    _reason = "holds no recording (no \"Messages\" storage)";
    return E_FAIL;
  }
  ElementLister lister(_messages->GetStorage());
  StorageElement element;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) return S_OK;
    // Entries gathered before the failure stay in `entries`.
    if (step == ElementLister::Step::Failed) {
      _reason = "the list of streams cannot be read: " + CleanReason(lister.Reason());
      return E_FAIL;
    }
    if (element.isStream) entries.push_back(ClassifyStreamName(element.name, element.size));
  }
}

VelOmyStreamHandler* RecordingFile::OpenStream(const std::string& name, std::string* reason) const {
  return OpenStream(_messages, name, reason);
}

VelOmyStreamHandler* RecordingFile::OpenStream(VelOmyStorageHandler* storage, const std::string& name,
                                               std::string* reason) const {
  if (!storage) {
    if (reason) *reason = "no storage";
    return nullptr;
  }
  ReportTrap trap;
  const size_t mark = trap.Mark();
  VelOmyStreamHandler* stream = storage->OpenStream(VelUnicodeString(name), VEL_STG_READ);
  if (!stream && reason)
    *reason = trap.ReportedSince(mark) ? CleanReason(trap.ReasonSince(mark)) : "listed, but it does not open";
  return stream;
}

std::string RecordingFile::StoredName(const std::string& name) const {
  // Keeps reports of unsuccessful lookups from reaching the outer sink. Open must have found
  // "Messages" before this is called.
  ReportTrap quiet;
  if (_messages->HasStream(VelUnicodeString(name))) return name;
  PLMMaintenanceMessageStreamId id;
  if (id.BuildFromString(VelUnicodeString(name)) == S_OK) {
    const std::string written = id.ConvertToString().GetUTF8();
    if (_messages->HasStream(VelUnicodeString(written))) return written;
  }
  return std::string();
}

std::string RecordingFile::ReadThrough(VelOmyStreamHandler* stream) const {
  ReportTrap trap;
  const size_t mark = trap.Mark();
  std::vector<char> buffer(64 * 1024);
  stream->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  HRESULT hr;
  uint32_t read = 0;
  do {
    hr = stream->Read(buffer.data(), uint32_t(buffer.size()), &read);
  } while (hr == S_OK && read > 0);
  // A report comes before the result code because its text says more, and it counts even when the
  // reads returned success.
  if (trap.ReportedSince(mark)) return CleanReason(trap.ReasonSince(mark));
  if (FAILED(hr)) return "a read failed with " + ResultName(hr);
  return std::string();
}
