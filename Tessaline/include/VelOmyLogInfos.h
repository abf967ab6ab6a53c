// One entry of the audit and performance log: an ordered list of name and
// value texts and its one-line text form "name=value;name=value\n". Either
// form can be given; the other is derived on first demand and kept.
#ifndef VelOmyLogInfos_h
#define VelOmyLogInfos_h

#include "VelListValVelUnicodeString.h"
#include "VelTime.h"
#include "VelUnicodeString.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyLogInfos {
 public:
  // The items "Them", theme, "Time", the time as "%m.%d.%Y-%I:%M:%S %p"
  // (local time; the current local time when `time` is null), "Operation",
  // operation, then a copy of `infos`. A null theme or operation is empty.
  VelOmyLogInfos(const char* theme, const char* operation, VelListValVelUnicodeString& infos,
                 VelTime* time);
  // The items are a copy of `infos`.
  explicit VelOmyLogInfos(VelListValVelUnicodeString& infos);
  // The text form, kept exactly as given.
  explicit VelOmyLogInfos(const VelUnicodeString& text);

  // The text form: the pairs joined by ";" and one line feed; empty for
  // fewer than two items, and a last item without a partner is left out.
  // A line break inside an item is written as the two characters "\r" or
  // "\n", so that the text of a record is always one line.
  VelUnicodeString ConvertToString() const;
  // The items parsed from the text: a name runs up to the first "=", its
  // value up to the next ";" or, for the last pair, up to a final line feed.
  VelListValVelUnicodeString ExtractInfos() const;

 private:
  void ComputeConvertToString() const;
  void ComputeExtractInfos() const;

  // Both forms are caches once one is given: filled lazily, never recomputed.
  mutable VelUnicodeString _text;
  mutable VelListValVelUnicodeString _infos;
};

#endif
