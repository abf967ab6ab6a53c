// The lines that the concurrent writers of the audit log tests write, and
// the check that a line read back is one of them, whole: writer (process,
// thread, sequence number), announced length, and a payload of that length
// made of one letter. Lengths run from empty to several times the standard
// I/O buffer.
#ifndef AuditLogLines_h
#define AuditLogLines_h

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VelListValVelUnicodeString.h"

inline int AuditLogLineLength(int thread, int sequence) {
  static const int kLengths[] = {0, 3, 17, 40, 64, 100, 150, 200, 333, 500, 777, 1000, 2048, 8300, 12000, 20000};
  return kLengths[(thread * 7 + sequence) % 16];
}

inline char AuditLogLineLetter(int process, int thread, int sequence) {
  return char('a' + (process * 13 + thread * 5 + sequence) % 26);
}

inline VelListValVelUnicodeString AuditLogLineItems(int process, int thread, int sequence) {
  const int length = AuditLogLineLength(thread, sequence);
  VelListValVelUnicodeString items;
  const std::pair<const char*, int> numbers[] = {{"P", process}, {"T", thread}, {"N", sequence}, {"L", length}};
  for (const auto& [name, value] : numbers) {
    items.Append(VelUnicodeString(name));
    items.Append(VelUnicodeString(std::to_string(value)));
  }
  items.Append(VelUnicodeString("D"));
  items.Append(VelUnicodeString(std::string(size_t(length), AuditLogLineLetter(process, thread, sequence))));
  return items;
}

struct AuditLogLineWriter {
  int process = -1, thread = -1, sequence = -1;
};

// Parses a line (without its line feed) written from AuditLogLineItems;
// false when it is not exactly such a line.
inline bool ParseAuditLogLine(const std::string& line, AuditLogLineWriter& writer) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(';', start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (fields.size() != 8) return false;
  if (fields[0].rfind("Time=", 0) != 0 || fields[1].rfind("Time_t=", 0) != 0) return false;
  if (fields[2] != "Operation=Write") return false;
  int values[4];
  const char* names[] = {"P=", "T=", "N=", "L="};
  for (int i = 0; i < 4; ++i) {
    const std::string& field = fields[size_t(3 + i)];
    if (field.rfind(names[i], 0) != 0 || field.size() == 2) return false;
    char* end = nullptr;
    values[i] = int(std::strtol(field.c_str() + 2, &end, 10));
    if (*end != '\0') return false;
  }
  writer = AuditLogLineWriter{values[0], values[1], values[2]};
  if (values[3] != AuditLogLineLength(writer.thread, writer.sequence)) return false;
  const std::string& payload = fields[7];
  if (payload.rfind("D=", 0) != 0 || payload.size() != size_t(values[3]) + 2) return false;
  const char letter = AuditLogLineLetter(writer.process, writer.thread, writer.sequence);
  return payload.find_first_not_of(letter, 2) == std::string::npos;
}

#endif
