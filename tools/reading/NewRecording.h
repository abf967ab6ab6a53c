// A recording file being made (import, replay --record, demo): its root
// storage and its "Messages" storage, open for writing, and each stream
// written whole and back in one step. Every failure comes with its reason
// in one line: the storage runtime's own words, without the file name it
// repeats ("" when the runtime said nothing).
#ifndef NewRecording_h
#define NewRecording_h

#include <string>
#include <vector>

#include "RecordItem.h"
#include "VelOmyStorageHandler.h"

// How writing one stream went: made and written, or which step failed and why.
struct StreamWrite {
  enum class Failed { Nothing, Making, Writing };
  Failed failed = Failed::Nothing;
  std::string reason;  // for Writing, the runtime's words or the result's name
  bool Done() const { return failed == Failed::Nothing; }
};

class NewRecording {
 public:
  NewRecording() = default;
  ~NewRecording();  // closes what is open
  NewRecording(const NewRecording&) = delete;
  NewRecording& operator=(const NewRecording&) = delete;

  // Makes the storage file `path` and its "Messages" storage. True; false
  // with Reason() when either cannot be made.
  bool Create(const std::string& path);
  // Makes the storage file `path` with nothing in it, and closes it (a
  // recording manager then records into it). "" or why it cannot be made.
  static std::string MakeEmptyFile(const std::string& path);

  // Writes the stream `name` of "Messages" whole, and writes it back:
  // `bytes` as they are; `items` as a typed record in the byte order
  // `mark` ('L' or 'B'); or what `source` holds. A report of the storage
  // runtime made meanwhile fails the write too.
  StreamWrite WriteBytes(const std::string& name, const std::string& bytes);
  StreamWrite WriteRecord(const std::string& name, const std::vector<RecordItem>& items, char mark);
  StreamWrite CopyStream(const std::string& name, VelOmyStreamHandler* source);

  // Closes the file, writing back what is left. True when the runtime
  // reported nothing; else false with Reason().
  bool Close();

  const std::string& Reason() const { return _reason; }

 private:
  enum class Content { Bytes, Record, Copy };
  StreamWrite _Write(const std::string& name, Content content, const std::string& bytes,
                     const std::vector<RecordItem>& items, char mark, VelOmyStreamHandler* source);
  void _Release();

  std::string _path;
  std::string _reason;
  VelOmyStorageHandler* _root = nullptr;
  VelOmyStorageHandler* _messages = nullptr;
};

#endif
