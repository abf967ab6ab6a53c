// Drives the content analysers with arbitrary item sequences: each input is
// read as a list of stream operations (begin, double, int, string, binary,
// end) written to all of them at once. Nothing may crash, and the crunch
// stream must hold exactly what the plain capture holds behind its mark.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PLMMaintenanceQuarnFromOutputStream.h"
#include "TessalineStreamFactory.h"
#include "VelOmyOutputStreamKeyAndVersionExtractor.h"
#include "VelOmyOutputStreamReplay.h"
#include "VelOmyOutputStreamWithCrunch.h"
#include "VelReport.h"
#include "fuzz_support.h"

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  bool AtEnd() const { return _at >= _size; }
  uint8_t Byte() { return _at < _size ? _data[_at++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return int32_t(v);
  }
  std::string Bytes() {
    size_t n = Byte();
    size_t left = _at < _size ? _size - _at : 0;
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(_data + _at), n);
    _at += n;
    return s;
  }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Assertion reports are expected here; only a fatal one is a finding.
  static SilentReports sink;
  VelReportSink* previous = VelSetReportSink(&sink);

  VelOmyOutputStreamReplay* sink1 = new VelOmyOutputStreamReplay();
  VelOmyOutputStreamReplay* sink2 = new VelOmyOutputStreamReplay();
  VelIComSidlOutputStream_var extractor =
      TessalineStreamFactory::CreateOutputStreamToExtractNorvSessionFromQuarn(sink1, sink2);
  PLMMaintenanceQuarnFromOutputStream* capture = new PLMMaintenanceQuarnFromOutputStream();
  VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch(sink2);
  VelOmyOutputStreamKeyAndVersionExtractor* keys = new VelOmyOutputStreamKeyAndVersionExtractor();
  VelIComSidlOutputStream* streams[] = {extractor.GetPointer(), capture, crunch, keys};

  Reader in(data, size);
  while (!in.AtEnd()) {
    uint8_t op = in.Byte() % 7;
    if (op == 6) {  // a new capture on both capturing streams
      capture->InitQuarnAcquisition();
      crunch->InitQuarnAcquisition();
      continue;
    }
    double d = 0;
    int32_t i = 0;
    std::string s;
    if (op == 1) {
      int64_t raw = int64_t(uint32_t(in.Int())) << 32 | uint32_t(in.Int());
      std::memcpy(&d, &raw, sizeof d);
    } else if (op == 2) {
      // Small kinds and counts are the interesting ones; keep some large.
      uint8_t b = in.Byte();
      i = b < 200 ? int32_t(b % 8) - 5 : in.Int();
    } else if (op == 3 || op == 4) {
      s = in.Bytes();
    }
    for (VelIComSidlOutputStream* stream : streams) {
      switch (op) {
        case 0:
          stream->BeginStream();
          break;
        case 1:
          stream->WriteDouble(d);
          break;
        case 2:
          stream->WriteInt(i);
          break;
        case 3:
          stream->WriteString(VelUnicodeString(s));
          break;
        case 4:
          stream->WriteBinary(s.data(), int(s.size()));
          break;
        case 5:
          stream->EndStream();
          break;
      }
    }
  }

  // The crunch stream captures as the plain capture does, behind its mark.
  if (crunch->GetCrunchedData() != "Crunch!" + capture->ConvertToString()) std::abort();
  unsigned int key = 0, version = 0;
  keys->GetScramblingKeyAndVersion(key, version);

  keys->Release();
  crunch->Release();
  capture->Release();
  extractor = nullptr;
  sink2->Release();
  sink1->Release();
  VelSetReportSink(previous);
  return 0;
}
