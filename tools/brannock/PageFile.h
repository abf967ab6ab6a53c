// The file a page is written to, streamed out as it is made: the text goes
// into a file beside the target ("OUT.part-XXXXXX") and takes the target's name
// only when the whole page is written, so a failed run never leaves half a
// page under the name asked for, nor destroys a page that was there.
#ifndef PageFile_h
#define PageFile_h

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class PageFile {
 public:
  PageFile() = default;
  ~PageFile();  // removes the partial file when Finish did not succeed
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // False with Reason() when the partial file cannot be made.
  bool Open(const std::string& path);
  void Write(std::string_view text);
  // Flushes, closes and renames into place; false with Reason() when any
  // write failed on the way.
  bool Finish();
  const std::string& Reason() const { return _reason; }

 private:
  void _Failed(const char* what);

  std::string _path, _partial, _reason;
  std::vector<char> _buffer;
  std::FILE* _file = nullptr;
  bool _failed = false;
  bool _finished = false;
};

#endif
