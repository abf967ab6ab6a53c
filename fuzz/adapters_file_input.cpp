// Fuzzes the file input stream: a file of random bytes read with a random
// sequence of reads. The first byte gives the length of the script of reads
// that follows it; the rest is the file. Counts must stay within their
// bounds, and with a script of lines only, the lines must be those of the
// file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TessalineStreamFactory.h"
#include "VelReport.h"
#include "fuzz_support.h"

namespace {

// Assertion reports are expected (reads after EndStream); a fatal one is a
// finding.
class QuietSink : public VelReportSink {
 public:
  void OnAssertion(const char*, int, const char*) override {}
  void OnFatal(const char* text, const char* file, int line) override {
    std::fprintf(stderr, "fatal report %s at %s:%d\n", text, file, line);
    std::abort();
  }
};

const std::string& FilePath() {
  static std::string path = [] {
    char name[] = "/tmp/brannock-fuzz-file-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

// The lines of `content` as ReadString gives them, with their results.
std::vector<std::pair<HRESULT, std::string>> ExpectedLines(const std::string& content) {
  std::vector<std::pair<HRESULT, std::string>> lines;
  size_t start = 0;
  for (;;) {
    size_t feed = content.find('\n', start);
    if (feed == std::string::npos) {
      lines.emplace_back(S_FALSE, content.substr(start));
      return lines;
    }
    std::string line = content.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(S_OK, line);
    start = feed + 1;
  }
}

void ReadOneFile(const uint8_t* data, size_t size) {
  size_t scriptLength = data[0] % 64;
  if (scriptLength > size - 1) scriptLength = size - 1;
  const uint8_t* script = data + 1;
  std::string content(reinterpret_cast<const char*>(data + 1 + scriptLength),
                      size - 1 - scriptLength);
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) return;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);

  VelIComSidlInputStream_var in =
      TessalineStreamFactory::CreateInputStreamFromFile(VelUnicodeString(FilePath()));
  Require(in->BeginStream() == S_OK, "begin");
  Require(in->GetAvailableBytes() == content.size(), "available at start");

  if (scriptLength == 0) {  // lines only, checked against the file
    for (const auto& [result, text] : ExpectedLines(content)) {
      VelUnicodeString line;
      Require(in->ReadString(line) == result, "line result");
      Require(line.GetUTF8() == text, "line text");
    }
    VelUnicodeString line;
    Require(in->ReadString(line) == S_FALSE && line.IsEmpty(), "end of lines");
    Require(in->EndStream() == S_OK, "end");
    return;
  }

  bool begun = true;
  char buffer[512];
  for (size_t k = 0; k < scriptLength; ++k) {
    uint8_t op = script[k];
    int i = 0;
    double d = 0;
    VelUnicodeString s;
    unsigned count = 0;
    switch (op % 7) {
      case 0: in->ReadInt(i); break;
      case 1: in->ReadDouble(d); break;
      case 2:
        in->ReadString(s);
        Require(s.GetLengthInByte() <= content.size(), "line within the file");
        break;
      case 3: {
        unsigned capacity = (op >> 3) * 16 % sizeof buffer;
        HRESULT hr = in->ReadBinary(buffer, capacity, &count);
        if (begun) Require(count <= capacity, "count within the capacity");
        (void)hr;
        break;
      }
      case 4:
        if (begun) Require(in->GetAvailableBytes() <= content.size(), "available within the file");
        break;
      case 5:
        in->EndStream();
        begun = false;
        break;
      case 6:
        Require(in->BeginStream() == S_OK, "begin again");
        begun = true;
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  static bool installed = (VelSetReportSink(&sink), true);
  (void)installed;
  if (size == 0) return 0;
  ReadOneFile(data, size);  // the stream is gone when it returns
  std::remove(FilePath().c_str());
  return 0;
}
