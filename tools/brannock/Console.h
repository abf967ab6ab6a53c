// The tool's two outputs: results on standard output, and error lines on
// standard error, one line each, "brannock: " and the reason, with
// everything that came from a file escaped.
//
// With --json a command prints one JSON object on standard output, which
// carries "format": 1 (a later version that changes what the fields mean
// changes the number; fields are only ever added). A failure then prints
// the error line as ever and, when the command printed no object of its
// own, {"format":1,"error":"...","status":N} on standard output.
#ifndef Console_h
#define Console_h

#include <string>

#include <nlohmann/json.hpp>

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

  // The JSON object of a result: "format" first, then the fields of `fields`.
  static nlohmann::ordered_json Result(const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());
  // Prints `object` on one line.
  static void OutJson(const nlohmann::ordered_json& object);
  // Failures are told in JSON too (the command was given --json).
  static void SetJson(bool json);
  static bool Json();

  static constexpr int kJsonFormat = 1;
};

#endif
