// The tool's two outputs: results on standard output, and error lines on
// standard error, one line each, "brannock: " and the reason, with
// everything that came from a file escaped.
#ifndef Console_h
#define Console_h

#include <string>

class Console {
 public:
  // Prints the error line and answers `status`.
  static int Fail(const std::string& message, int status = 1);
  // Writes `text` to standard output as it is (callers escape what needs it).
  static void Out(const std::string& text);
  // While not empty, every line Out writes starts with `prefix`: when a
  // command reads several recordings, each line names the one it is about.
  static void SetLinePrefix(const std::string& prefix);
  // Hands standard output to a file the command writes there ("-"): answers
  // a descriptor of it, and from now on everything the tool prints as
  // results goes to standard error, so that it never mixes with the file.
  // -1 when standard output cannot be taken.
  static int TakeStandardOutput();
};

#endif
