// Test support: a scoped report sink that records every assertion report
// (file, line, message) and turns a fatal report into a C++ exception, so
// that a test can count reports and see a fatal one happen.
#ifndef VelReportCapture_h
#define VelReportCapture_h

#include <stdexcept>
#include <string>
#include <vector>

#include "VelReport.h"

// Thrown in place of the fatal report's abort while a capture is installed.
class VelFatalReport : public std::runtime_error {
 public:
  VelFatalReport(const std::string& text, const std::string& file, int line)
      : std::runtime_error(text), file(file), line(line) {}
  std::string file;
  int line;
};

class VelReportCapture : public VelReportSink {
 public:
  struct Report {
    std::string file;
    int line;
    std::string message;
  };

  VelReportCapture() { _previous = VelSetReportSink(this); }
  ~VelReportCapture() override { VelSetReportSink(_previous); }
  VelReportCapture(const VelReportCapture&) = delete;
  VelReportCapture& operator=(const VelReportCapture&) = delete;

  void OnAssertion(const char* file, int line, const char* message) override {
    reports.push_back(Report{file ? file : "", line, message ? message : ""});
  }
  void OnFatal(const char* text, const char* file, int line) override {
    fatals.push_back(Report{file ? file : "", line, text ? text : ""});
    throw VelFatalReport(text ? text : "", file ? file : "", line);
  }

  size_t Count() const { return reports.size(); }
  // True when some report carries `message` (exactly).
  bool HasMessage(const std::string& message) const {
    for (const Report& r : reports)
      if (r.message == message) return true;
    return false;
  }
  // True when some report names `file` (exactly).
  bool HasFile(const std::string& file) const {
    for (const Report& r : reports)
      if (r.file == file) return true;
    return false;
  }
  void Clear() {
    reports.clear();
    fatals.clear();
  }

  std::vector<Report> reports;
  std::vector<Report> fatals;

 private:
  VelReportSink* _previous = nullptr;
};

#endif
