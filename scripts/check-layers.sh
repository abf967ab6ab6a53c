#!/usr/bin/env bash
# The platform layer is what the library runs on: no file of platform/
# includes a header of the library or of its modules (Tessaline/).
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
