// XML traces: escaping, the switch and the trace file.
#include "VelOmsXmlTraces.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Collects text in an element and appends it as one line of XML to a trace file when the element
// is destroyed. The file's path is process-wide state guarded by the mutex, and an empty path
// means tracing is off. The path comes from the environment on the first question, unless
// SetTraceFile was called before. Text is gathered raw and escaped once, in ToXml.
struct TraceState {
  std::mutex mutex;
  bool known = false;  // the environment has been read or a file set
  std::string path;
};
TraceState& State() {
  // Never deleted, so elements destroyed during the exit of the process still find a live mutex
  // and path.
  static TraceState* state = new TraceState();
  return *state;
}

// An XML name made of the text: other characters become '_'.
std::string Name(const char* text, const char* fallback) {
  std::string name = text && *text ? text : fallback;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    // A digit, '-' or '.' may follow but not begin an XML name, so "9a b" becomes "_a_b".
    if (!letter && !(i > 0 && other)) name[i] = '_';
  }
  return name;
}

// Length of the valid UTF-8 sequence at p (0 when not valid).
size_t Utf8Length(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  size_t n;
  uint32_t code;
  if (c < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // take one byte.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; code = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; code = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; code = c & 0x07; }
  else return 0;
  // Checked before the loop, so a sequence cut off at the end of the text is not read past it.
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  // Refuses values written with more bytes than they need, and those past the end of Unicode: E0
  // 80 80 decodes to 0, below 0x800, and so is not valid.
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
  // Surrogates are no characters in UTF-8, and XML 1.0 does not admit U+FFFE and U+FFFF.
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return n;
}

}  // namespace

std::string VelOmsXmlTraces::Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  while (left) {
    unsigned char c = *p;
    size_t n = Utf8Length(p, left);
    if (n == 0) {
      // U+FFFD stands in for one bad byte, and scanning resumes at the very next one, so a valid
      // character after it is not lost.
      out += "\xEF\xBF\xBD";
      n = 1;
    } else if (n == 1) {
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;  // one element stays one line
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
          // XML 1.0 forbids the other control characters even as references, so they are replaced
          // rather than escaped. 0x7F is treated the same way.
          if (c < 0x20 || c == 0x7F)
            out += "\xEF\xBF\xBD";
          else
            out += char(c);
      }
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
    left -= n;
  }
  return out;
}

bool VelOmsXmlTraces::IsActive() {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The environment is read once; a file set earlier, even an empty path, keeps it from being read
  // at all.
  if (!state.known) {
    const char* path = std::getenv("BRANNOCK_XML_TRACES");
    state.path = path ? path : "";
    state.known = true;
  }
  return !state.path.empty();
}

void VelOmsXmlTraces::SetTraceFile(const VelUnicodeString& path) {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.path = path.GetUTF8();
  state.known = true;
}

void VelOmsXmlTraces::_Append(const std::string& line) {
  // IsActive takes the same mutex and frees it before returning. Calling it under the lock below
  // would deadlock, as std::mutex is not recursive.
  if (!IsActive()) return;
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The path may have been cleared by another thread since IsActive let go of the lock.
  if (state.path.empty()) return;
  // Opened for each element: nothing stays open across fork() or a crash.
  FILE* file = std::fopen(state.path.c_str(), "ae");
  if (!file) return;
  // The lock is held until the file is closed, so lines from threads of this process do not mix.
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

VelOmsXmlElement* VelOmsXmlTraces::GetOmsXmlTracer(const char* tag, const char* level, VelOmsXmlMessage* message,
                                                   int option, const char* domain) {
  return new VelOmsXmlElement(tag, level, message, option, domain);
}

VelOmsXmlMessage* VelOmsXmlTraces::InfoMessage() { return new VelOmsXmlMessage("Info"); }

VelOmsXmlMessage* InfoMessage() { return VelOmsXmlTraces::InfoMessage(); }

VelOmsXmlElement::VelOmsXmlElement(const char* tag, const char* level, VelOmsXmlMessage* message, int /*option*/,
                                   const char* domain)
    : _tag(Name(tag, "Trace")), _level(level ? level : ""), _domain(domain ? domain : ""), _message(message) {
  // The element holds its own reference on the message until its destructor, since the kind is
  // read only then.
  if (_message) _message->AddRef();
}

VelOmsXmlElement::~VelOmsXmlElement() {
  // ToXml still uses the message, so the release must come after it. With tracing off, no XML is
  // built.
  if (VelOmsXmlTraces::IsActive()) VelOmsXmlTraces::_Append(ToXml());
  if (_message) _message->Release();
}

std::string VelOmsXmlElement::ToXml() const {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, long(now.tv_usec));
  // The tag needs no escaping because the constructor passed it through Name; the other texts come
  // from callers and do.
  std::string xml = "<" + _tag + " level=\"" + VelOmsXmlTraces::Escape(_level) + "\" domain=\"" +
                    VelOmsXmlTraces::Escape(_domain) + "\"";
  if (_message) xml += " kind=\"" + VelOmsXmlTraces::Escape(_message->Kind()) + "\"";
  xml += " pid=\"" + std::to_string(long(::getpid())) + "\" time=\"" + stamp + "\">";
  xml += VelOmsXmlTraces::Escape(_text);
  xml += "</" + _tag + ">";
  return xml;
}

VelOmsXmlElement& VelOmsXmlElement::operator<<(const VelUnicodeString& text) {
  _text += text.GetUTF8();
  return *this;
}
VelOmsXmlElement& VelOmsXmlElement::operator<<(const char* text) {
  if (text) _text += text;
  return *this;
}
VelOmsXmlElement& VelOmsXmlElement::operator<<(long value) {
  _text += std::to_string(value);
  return *this;
}
VelOmsXmlElement& VelOmsXmlElement::operator<<(double value) {
  char buffer[32];
  // %g keeps six significant digits, so 1234567.0 is traced as 1.23457e+06.
  std::snprintf(buffer, sizeof buffer, "%g", value);
  _text += buffer;
  return *this;
}
