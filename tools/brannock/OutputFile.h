// The one way the tool writes a file. Every command that writes (export -o,
// report -o, import, salvage, demo) goes through it, so that each output
// behaves the same:
//
// - "-" is standard output. The tool's own result lines then go to
//   standard error, so that they never mix with the output
//   (Console::TakeStandardOutput).
// - A file that exists is never written over unless --force is given; a
//   symbolic link, a folder or a device at OUT is refused even then, and so
//   is OUT naming one of the command's inputs. These are usage errors
//   (Status() 2).
// - The output is written under a temporary name beside OUT
//   ("OUT.part-XXXXXX", created with O_CREAT|O_EXCL|O_NOFOLLOW) and takes
//   OUT's name only when it is whole; a failed run leaves nothing behind,
//   and never a file that was there. Without --force the rename refuses to
//   replace a file that appeared meanwhile.
//
// A byte output is written with Write(); a recording is made by the storage
// runtime in the empty file WorkPath() (for "-", a temporary file that is
// copied to standard output once whole).
#ifndef OutputFile_h
#define OutputFile_h

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class OutputFile {
 public:
  enum class Kind { Bytes, Recording };

  explicit OutputFile(Kind kind = Kind::Bytes) : _kind(kind) {}
  ~OutputFile();  // removes the temporary file when Finish did not succeed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks `path` against the policy and makes the temporary file. False
  // with Reason() (a whole error line) and Status() when it may not or
  // cannot be written; nothing is made then.
  bool Open(const std::string& path, bool force, const std::vector<std::string>& inputs = {});

  // Byte outputs: appends `text`; a failure is kept for Finish. False once
  // a write has failed.
  bool Write(std::string_view text);
  // Recording outputs: the empty file to make the storage in.
  const std::string& WorkPath() const { return _work; }

  // Flushes and closes, then renames the file into place (or copies it to
  // standard output). False with Reason() when anything failed on the way;
  // the temporary file is removed then.
  bool Finish();

  bool ToStandardOutput() const { return _path == "-"; }
  // OUT as the user gave it, or "standard output".
  std::string Name() const { return ToStandardOutput() ? "standard output" : _path; }
  const std::string& Reason() const { return _reason; }
  int Status() const { return _status; }

  // Removes a recording file and the journal files beside it.
  static void RemoveRecording(const std::string& path);

 private:
  bool _Refuse(const std::string& reason, int status);
  bool _MakeWorkFile(const std::string& pattern);
  bool _CopyToStandardOutput();
  bool _Failed(const std::string& what);

  Kind _kind;
  std::string _path, _work, _reason;
  bool _force = false;
  bool _finished = false;
  bool _writeFailed = false;
  int _status = 0;
  int _errno = 0;
  int _out = -1;  // standard output, taken, for a recording written there
  std::FILE* _file = nullptr;
  std::vector<char> _buffer;
};

#endif
