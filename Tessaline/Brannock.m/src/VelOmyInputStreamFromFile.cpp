// The file input stream: a text file read through the standard library's
// input file stream. The file is opened in binary mode, so that byte reads
// and the remaining count are exact on every platform; ReadString drops the
// carriage return of a carriage return and line feed itself, so that a file
// written on Windows reads the same everywhere.
#include "VelOmyInputStreamFromFile.h"

#include <algorithm>
#include <limits>
#include <new>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputStreamFromFile);

VelImplementClass(VelOmyInputStreamFromFile, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmyInputStreamFromFile))
VelAddBOARow(VelIComSidlInputStream, VelOmyInputStreamFromFile);

namespace {

// The piece of a line that one getline call takes at most.
constexpr std::streamsize kLinePiece = 4096;

}  // namespace

VelOmyInputStreamFromFile::VelOmyInputStreamFromFile(const VelUnicodeString& path) : _Path(path) {}

VelOmyInputStreamFromFile::~VelOmyInputStreamFromFile() { _Close(); }

void VelOmyInputStreamFromFile::_Close() {
  if (!_FileStream) return;
  _FileStream->close();  // a failing close only marks the stream as failed
  delete _FileStream;
  _FileStream = nullptr;
}

HRESULT VelOmyInputStreamFromFile::_ReadResult() const {
  if (_FileStream->eof()) return S_FALSE;
  if (_FileStream->fail()) return E_FAIL;
  return S_OK;
}

HRESULT VelOmyInputStreamFromFile::BeginStream() {
  // A second BeginStream starts over: the file opened before is closed first.
  _Close();
  _FileSize = 0;
  _FileStream = new (std::nothrow) std::ifstream();
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _FileStream->open(_Path.ConvertToChar(), std::ios::in | std::ios::binary);
  // A file that did not open stays as a failed stream: every read fails.
  if (!_FileStream->good()) return E_FAIL;
  _FileStream->seekg(0, std::ios::end);
  std::streamoff end = _FileStream->tellg();
  _FileSize = end > 0 ? uint64_t(end) : 0;
  _FileStream->seekg(0, std::ios::beg);
  return S_OK;
}

unsigned int VelOmyInputStreamFromFile::GetAvailableBytes() {
  if (!_FileStream) VelFatalError("AssertionFailed:_FileStream", nullptr, nullptr, nullptr, kReportFile, __LINE__);
  // Asked of the buffer rather than through tellg, which would mark a stream
  // at its end as failed.
  std::streamoff position = _FileStream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  if (position < 0 || uint64_t(position) >= _FileSize) return 0;
  uint64_t remaining = _FileSize - uint64_t(position);
  return unsigned(std::min<uint64_t>(remaining, std::numeric_limits<unsigned>::max()));
}

HRESULT VelOmyInputStreamFromFile::ReadDouble(double& value) {
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // The value is stored only when a number was parsed.
  double parsed = 0;
  *_FileStream >> parsed;
  if (!_FileStream->fail()) value = parsed;
  return _ReadResult();
}

HRESULT VelOmyInputStreamFromFile::ReadInt(int& value) {
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  int parsed = 0;
  *_FileStream >> parsed;
  if (!_FileStream->fail()) value = parsed;
  return _ReadResult();
}

// One line, read in pieces: a line that fits in one piece goes to the text
// straight from it, a longer one is gathered in a buffer that grows with the
// line (never with the file). A line holds at most as many characters as the
// file had when it was begun; a longer one (the file grew meanwhile) stops
// there with E_FAIL, as the stream then fails.
HRESULT VelOmyInputStreamFromFile::ReadString(VelUnicodeString& value) {
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  std::ifstream& in = *_FileStream;
  char piece[kLinePiece + 1];
  uint64_t room = _FileSize;  // the characters the line may still take
  bool gathering = false;     // the line so far is in _Line
  try {
    for (;;) {
      std::streamsize want = std::streamsize(std::min<uint64_t>(room, kLinePiece));
      in.getline(piece, want + 1);
      std::streamsize taken = in.gcount();
      bool full = in.fail() && !in.eof() && taken > 0 && room > uint64_t(want);
      if (full) {  // the line goes on past this piece
        if (!gathering) _Line.clear();
        gathering = true;
        _Line.append(piece, size_t(taken));
        room -= uint64_t(want);
        in.clear(in.rdstate() & ~std::ios::failbit);
        continue;
      }
      // The line ends here: at a line feed (taken, not kept), at the end of
      // the file, or where the stream failed.
      bool feed = !in.fail() && !in.eof();
      size_t length = size_t(feed ? taken - 1 : taken);
      if (!gathering) {
        if (feed && length && piece[length - 1] == '\r') --length;
        value.BuildFromUTF8(piece, length);
        return _ReadResult();
      }
      // The end of the file right after a full piece: the line did take
      // characters, so it has not failed.
      if (in.eof() && taken == 0) in.clear(in.rdstate() & ~std::ios::failbit);
      _Line.append(piece, length);
      if (feed && _Line.back() == '\r') _Line.pop_back();
      value.BuildFromUTF8(_Line.data(), _Line.size());
      if (_Line.capacity() > kLinePiece * 16) {  // a long line does not keep its storage
        _Line.clear();
        _Line.shrink_to_fit();
      }
      return _ReadResult();
    }
  } catch (const std::bad_alloc&) {
    _Line.clear();
    _Line.shrink_to_fit();
    VelOmyReport();
    return E_UNEXPECTED;
  }
}

HRESULT VelOmyInputStreamFromFile::ReadBinary(char* buffer, unsigned int capacity,
                                              unsigned int* count) {
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!count || (!buffer && capacity)) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _FileStream->read(buffer, std::streamsize(capacity));
  *count = unsigned(_FileStream->gcount());
  return _ReadResult();
}

HRESULT VelOmyInputStreamFromFile::EndStream() {
  if (!_FileStream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _Close();
  _FileSize = 0;
  return S_OK;
}
