// XML traces of the storage runtime: off unless the environment variable
// BRANNOCK_XML_TRACES names the file to write (or a program sets one). A
// tracer element takes text with << and, when its last reference goes,
// appends one well-formed XML element (one line) to the file, its text
// escaped.
#ifndef VelOmsXmlTraces_h
#define VelOmsXmlTraces_h

#include <string>

#include "VelBaseUnknown.h"
#include "VelStream.h"
#include "VelUnicodeString.h"

// The kind of a traced message ("Info", "Warning", "Error").
class VEL_STORAGE_API VelOmsXmlMessage : public VelBaseUnknown {
 public:
  // A message of kind `kind` ("Info", ...), with one reference for its creator.
  explicit VelOmsXmlMessage(const char* kind) : _kind(kind ? kind : "") {}
  // The kind.
  const std::string& Kind() const { return _kind; }

 private:
  std::string _kind;
};

// One element of the trace; written when released for the last time.
class VEL_STORAGE_API VelOmsXmlElement : public VelBaseUnknown {
 public:
  // An element `tag` of level `level` for `message` (a reference is taken on it), with one
  // reference for its creator; written when that reference goes.
  VelOmsXmlElement(const char* tag, const char* level, VelOmsXmlMessage* message, int option, const char* domain);
  ~VelOmsXmlElement() override;

  // Each appends to the element's text (numbers in decimal) and answers the element.
  VelOmsXmlElement& operator<<(const VelUnicodeString& text);
  VelOmsXmlElement& operator<<(const char* text);
  VelOmsXmlElement& operator<<(long value);
  VelOmsXmlElement& operator<<(double value);

  // The element as it is written (without the line feed).
  std::string ToXml() const;

 private:
  std::string _tag;
  std::string _level;
  std::string _domain;
  VelOmsXmlMessage* _message = nullptr;
  std::string _text;
};

class VEL_STORAGE_API VelOmsXmlTraces {
 public:
  // The switch: whether a trace file is named.
  static bool IsActive();
  // Names the trace file ("" turns the traces off), in place of the environment.
  static void SetTraceFile(const VelUnicodeString& path);
  // A new element (one reference for the caller); it writes only while the
  // traces are on.
  static VelOmsXmlElement* GetOmsXmlTracer(const char* tag, const char* level, VelOmsXmlMessage* message,
                                           int option, const char* domain);
  // A new "Info" message (one reference for the caller).
  static VelOmsXmlMessage* InfoMessage();
  // Escapes text for XML: markup characters as entities; control
  // characters and bytes that are not UTF-8 as U+FFFD.
  static std::string Escape(const std::string& text);

  // --- for the elements ---
  static void _Append(const std::string& line);
};

// A new "Info" message (one reference for the caller).
VEL_STORAGE_API VelOmsXmlMessage* InfoMessage();

#endif
