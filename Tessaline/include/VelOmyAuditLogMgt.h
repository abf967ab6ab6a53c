// Writes the performance records of the process to its audit log, one line
// per record of the theme Perfo. All managers of a process append to one
// file, "<stamp>_<client id>-<pid>_perfos.log" in the folder "AuditOrb" under
// the folder named by the setting "VelTemp", made and emptied when the first
// manager of the process is built. The setting "DEACTIVATE_PERFO_LOGS",
// read once when the library is loaded, switches the log off. Without a
// usable "VelTemp" the process has no audit log: managers drop every record.
#ifndef VelOmyAuditLogMgt_h
#define VelOmyAuditLogMgt_h

#include <cstdint>
#include <cstdio>

#include "VelOmyLogInfos.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyAuditLogMgt {
 public:
  // Opens the audit log of the process for appending, when logging is on
  // and the process has one.
  VelOmyAuditLogMgt();
  virtual ~VelOmyAuditLogMgt();
  VelOmyAuditLogMgt(const VelOmyAuditLogMgt&) = delete;
  VelOmyAuditLogMgt& operator=(const VelOmyAuditLogMgt&) = delete;

  // Appends the record as one line when it is of the theme Perfo; the line
  // reaches the file in a single write, so that lines of managers in other
  // threads or processes never interleave with it.
  void AddLogInfo(VelOmyLogInfos& infos);

  // Whether this manager holds the audit log open.
  bool HasFile() const { return _file != nullptr; }

  // The line AddLogInfo writes for `infos` when the clock reads `seconds`
  // and `microseconds`: the record's text without its theme pair, with
  // "Time_t=<seconds>.<microseconds, six digits>;" after its first ";" and
  // every "DUMMY=" removed. Empty when the record is not of the theme Perfo
  // or holds nothing but its theme.
  static VelUnicodeString ComposeLine(const VelOmyLogInfos& infos, int64_t seconds,
                                      int32_t microseconds);

 private:
  // 0 with `root` the audit folder, made when missing; 1 when "VelTemp" is
  // unset or a folder cannot be made.
  static int GetAuditRootDirectory(VelUnicodeString& root);
  // A new client identifier: a fresh UUID as four hexadecimal numbers, "-"
  // and the process id. The caller frees it with delete[].
  static void GetClientId(char*& id);
  // The audit log path of the process, fixed and emptied on the first call;
  // 1 when the process has an audit log, 0 when it has none.
  static int GetNewAuditFile(VelUnicodeString& path);

  FILE* _file;
};

#endif
