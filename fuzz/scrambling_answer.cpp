// Fuzzes the reading of a recorded scrambled answer, outside bytes: a typed
// record (byte-order mark, tagged items) read through the answer stream of
// a scrambling tube whose query chose a key. The lengths in front of the
// sealed binaries, their splitting over items and their seals are all
// untrusted; reads must fail cleanly, never overrun, and always end. The
// first input byte sets the reader's buffer size. The key is made at random
// when the target starts: none is built in.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TessalineStreamFactory.h"
#include "VelOmyStreamHandler.h"
#include "VelPLMScramblingAnswerStream.h"
#include "VelReport.h"

namespace {

// Keeps the fuzzed failures' reports off the output.
class QuietReports : public VelReportSink {
 public:
  void OnAssertion(const char*, int, const char*) override {}
  void OnFatal(const char* text, const char*, int) override {
    std::fprintf(stderr, "fatal: %s\n", text);
    std::abort();
  }
};

std::shared_ptr<VelPLMKeyring> gKeyring;

std::shared_ptr<VelPLMKeyring> MakeKeyring() {
  if (sodium_init() < 0) std::abort();
  unsigned char key[32];
  randombytes_buf(key, sizeof key);
  std::string text = "1 ";
  for (unsigned char b : key) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    text += h;
  }
  text += "\n";
  sodium_memzero(key, sizeof key);
  char path[] = "/tmp/scrambling-answer-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || fchmod(fd, 0600) != 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
    std::abort();
  close(fd);
  auto keyring = std::make_shared<VelPLMKeyring>();
  std::string why;
  const HRESULT hr = keyring->Load(path, &why);
  unlink(path);
  if (FAILED(hr)) std::abort();
  return keyring;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietReports quiet;
  static bool ready = (VelSetReportSink(&quiet), gKeyring = MakeKeyring(), true);
  (void)ready;
  if (size < 1) return 0;
  const unsigned piece = 1u + data[0] * 37u;
  VelOmyStreamHandler* handler =
      new VelOmyStreamHandler(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  VelIComSidlInputStream_var source = TessalineStreamFactory::CreateInputStreamFromVelStream(handler);
  handler->Release();
  if (!source) return 0;

  auto session = std::make_shared<VelPLMScramblingSession>(gKeyring);
  session->Choose(true, 1, true, 1);
  VelPLMScramblingAnswerStream* answer =
      new VelPLMScramblingAnswerStream(session, VelPLMOpening, source.GetPointer());
  std::string buffer(piece, '\0');
  if (SUCCEEDED(answer->BeginStream())) {
    // Every round reads one item or ends; the record holds fewer items than bytes.
    for (size_t round = 0; round <= size; ++round) {
      int i = 0;
      double d = 0;
      VelUnicodeString s;
      unsigned count = 0;
      if (SUCCEEDED(answer->ReadInt(i)) || SUCCEEDED(answer->ReadDouble(d)) ||
          SUCCEEDED(answer->ReadString(s)))
        continue;
      const HRESULT hr = answer->ReadBinary(buffer.data(), piece, &count);
      if (count > piece) std::abort();
      if (FAILED(hr) || (hr == S_FALSE && count == 0)) break;
    }
    answer->EndStream();
  }
  answer->Release();
  return 0;
}
