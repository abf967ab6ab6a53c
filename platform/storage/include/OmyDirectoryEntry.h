// A path in the file system, as a folder or file entry: built from a path
// or from a folder and a name, and asked for the folder that contains it.
// Only the platform's separator '/' separates; nothing is checked on disk.
#ifndef OmyDirectoryEntry_h
#define OmyDirectoryEntry_h

#include "VelResult.h"
#include "VelStream.h"
#include "VelUnicodeString.h"

class VEL_STORAGE_API OmyDirectoryEntry {
 public:
  OmyDirectoryEntry() = default;
  // A folder entry for `path` (nothing is read until asked).
  explicit OmyDirectoryEntry(const VelUnicodeString& path);
  // The entry `name` in `folder`: the two joined with one separator.
  OmyDirectoryEntry(const OmyDirectoryEntry& folder, const VelUnicodeString& name);
  OmyDirectoryEntry(const VelUnicodeString& folder, const VelUnicodeString& name);

  // The path given.
  const VelUnicodeString& GetPath() const { return _path; }
  // The folder that contains this entry ("." for a bare name). E_FAIL for
  // the root or an empty entry; `folder` is then unchanged.
  HRESULT GetContainigDirectory(OmyDirectoryEntry& folder) const;

 private:
  VelUnicodeString _path;
};

#endif
