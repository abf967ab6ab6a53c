#!/usr/bin/env bash
# Checks that every installed library exports only what its headers
# declare: each exported symbol's class or function name must appear in an
# installed header (the standard library's template instances aside). The
# creation functions of the registry rows (CreateBOA..., CreateTIE...) are
# exported by name on purpose, so that the runtime can find them; their
# pattern is declared by the row macros of VelComponent.h.
#   scripts/check-exports.sh PREFIX
set -euo pipefail
prefix=$1
headers=$(find "$prefix/include" -name '*.h')
status=0
for library in "$prefix"/lib*/lib*.so "$prefix"/lib/*/lib*.so; do
  [ -e "$library" ] || continue
  names=$(nm -DC --defined-only "$library" | cut -d' ' -f3- |
          sed -E 's/^(vtable|typeinfo|typeinfo name|VTT|guard variable) for //' |
          sed -E 's/^(const |void |bool |int |unsigned |char |long |HRESULT )*//' |
          sed -E 's/[(<: ].*//' | grep -Ev '^(std|__gnu_cxx|_init|_fini|CreateBOA.*|CreateTIE.*|)$' | sort -u)
  for name in $names; do
    if ! grep -qw -- "$name" $headers; then
      echo "$(basename "$library") exports $name, which no installed header declares"
      status=1
    fi
  done
done
exit $status
