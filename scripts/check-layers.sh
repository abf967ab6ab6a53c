#!/usr/bin/env bash
# Layers point one way. The platform layer is what the library runs on: no
# file of platform/ includes a header of the library or of its modules
# (Tessaline/). The tool's commands (tools/brannock) reach both through the
# tools' reading layer.
set -euo pipefail
cd "$(dirname "$0")/.."
found=0
for header in $(find Tessaline -name '*.h' -printf '%f\n' | sort -u); do
  if grep -rln --include='*.h' --include='*.cpp' "#include \"$header\"" platform; then
    echo "  includes $header, a header of Tessaline/"
    found=1
  fi
done
if [ "$found" -ne 0 ]; then echo "the platform layer reaches into the library"; exit 1; fi
echo "platform/ includes no header of Tessaline/"

# The tool's commands reach the library and the platform through the reading
# layer only: a header that a file of tools/brannock includes by name is
# one of the tool's own, of tools/reading, of tools/serving, or the report's
# front header (the standard and system headers come in <...>).
for file in tools/brannock/*.cpp tools/brannock/*.h; do
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    if [ ! -e "tools/brannock/$header" ] && [ ! -e "tools/reading/$header" ] &&
       [ ! -e "tools/serving/$header" ] && [ ! -e "tools/report/include/$header" ]; then
      echo "  $file includes $header"
      found=1
    fi
  done
done
if [ "$found" -ne 0 ]; then echo "a command of the tool reaches past the reading layer"; exit 1; fi
echo "tools/brannock includes only the reading layer, the serving folder and the report's front header"
