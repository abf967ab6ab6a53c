// Recording files made by the tools.
#include "NewRecording.h"

#include "RecordWriter.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "ResultName.h"

// Builds a recording file through two storage handlers that Create opens and _Release drops, so
// the writes work only between Create and Close. The three public write methods funnel into
// _Write, which opens a stream under the "Messages" storage, fills it, commits it and lets it go.
// Failures come from two sources, result codes and reports caught by a ReportTrap, and a report
// counts even when the code is a success.
NewRecording::~NewRecording() { _Release(); }

void NewRecording::_Release() {
  // The inner storage goes before the root that opened it. Clearing both pointers makes a second
  // call harmless, as when the destructor runs after Close.
  if (_messages) _messages->Release();
  if (_root) _root->Release();
  _messages = _root = nullptr;
}

bool NewRecording::Create(const std::string& path) {
  _Release();
  _path = path;
  ReportTrap trap;
  const size_t mark = trap.Mark();
  _root = new VelOmyStorageHandler(VelUnicodeString(path), VEL_STG_RECORD_DATA, 1);
  // A constructor cannot return a failure, so a missing storage in the root is the sign that the
  // file was not made.
  _messages = _root->GetStorage() ? _root->OpenStorage("Messages", VEL_STG_READWRITE, 1) : nullptr;
  if (_messages) return true;
  // The reason is taken before _Release, so that reports made while closing the half-made file
  // cannot get into it.
  _reason = RecordingFile::StorageReason(trap.ReasonSince(mark), path);
  _Release();
  return false;
}

std::string NewRecording::MakeEmptyFile(const std::string& path) {
  ReportTrap trap;
  const size_t mark = trap.Mark();
  VelOmyStorageHandler* made = new VelOmyStorageHandler(VelUnicodeString(path), VEL_STG_RECORD_DATA, 1);
  const bool isStorage = made->GetStorage() != nullptr;
  made->Release();
  if (isStorage) return std::string();
  return trap.ReportedSince(mark) ? RecordingFile::StorageReason(trap.ReasonSince(mark), path)
                                  : "it cannot be made";
}

StreamWrite NewRecording::WriteBytes(const std::string& name, const std::string& bytes) {
  // The empty items, the 'L' and the null source only fill the signature: the Bytes branch reads
  // none of them.
  return _Write(name, Content::Bytes, bytes, {}, 'L', nullptr);
}

StreamWrite NewRecording::WriteRecord(const std::string& name, const std::vector<RecordItem>& items,
                                      char mark) {
  return _Write(name, Content::Record, std::string(), items, mark, nullptr);
}

StreamWrite NewRecording::CopyStream(const std::string& name, VelOmyStreamHandler* source) {
  return _Write(name, Content::Copy, std::string(), {}, 'L', source);
}

StreamWrite NewRecording::_Write(const std::string& name, Content content, const std::string& bytes,
                                 const std::vector<RecordItem>& items, char mark,
                                 VelOmyStreamHandler* source) {
  StreamWrite result;
  // This covers a Create that failed as well as a call after Close, since both leave _messages
  // null.
  if (!_messages) {
    result.failed = StreamWrite::Failed::Making;
    result.reason = "the recording is not open";
    return result;
  }
  ReportTrap trap;
  const size_t at = trap.Mark();
  VelOmyStreamHandler* target = _messages->OpenStream(VelUnicodeString(name), VEL_STG_READWRITE);
  if (!target) {
    result.failed = StreamWrite::Failed::Making;
    result.reason = RecordingFile::StorageReason(trap.ReasonSince(at), _path);
    return result;
  }
  HRESULT hr = S_OK;
  switch (content) {
    case Content::Bytes: hr = WriteWholeStream(target, bytes); break;
    case Content::Copy: hr = CopyWholeStream(source, target); break;
    case Content::Record: {
      RecordWriter writer(target, mark);
      hr = writer.Begin();
      // The first refused item ends the loop, and the end tag is then left out too.
      for (size_t i = 0; i < items.size() && SUCCEEDED(hr); ++i) hr = writer.Write(items[i]);
      if (SUCCEEDED(hr)) hr = writer.End();
      break;
    }
  }
  if (SUCCEEDED(hr)) hr = target->GetStream()->Commit();
  // The release comes before the trap is read, so a report made while the stream closes still
  // fails the write.
  target->Release();
  if (FAILED(hr) || trap.ReportedSince(at)) {
    result.failed = StreamWrite::Failed::Writing;
    result.reason = trap.ReportedSince(at) ? RecordingFile::StorageReason(trap.ReasonSince(at), _path)
                                           : ResultName(hr);
  }
  return result;
}

bool NewRecording::Close() {
  ReportTrap trap;
  const size_t mark = trap.Mark();
  _Release();
  // The handlers' releases give no result here, so the trap is the only way to learn that closing
  // went wrong.
  if (!trap.ReportedSince(mark)) return true;
  _reason = RecordingFile::StorageReason(trap.ReasonSince(mark), _path);
  return false;
}
