#!/usr/bin/env bash
# Builds the Debian packages of debian/ into build-deb/ and checks them with
# lintian (no error, no warning that debian/*.lintian-overrides does not
# explain). On CI (CI=true: root on a fresh machine) it installs them and
# uses them as a client developer does: the example client built with CMake
# and with pkg-config and run, the guide's programs, `brannock demo`,
# `man brannock`, the bash completion.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

project=$(sed -nE 's/^project\(Brannock VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$changelog" != "$project" ]; then
  echo "debian/changelog is at version $changelog, the project at $project"; exit 1
fi

mkdir -p build-deb
rm -f build-deb/*.deb
# Every step runs again (an earlier run's stamps would skip some); the
# build in build-deb/obj is kept, so that only what changed is compiled.
rm -rf debian/.debhelper debian/debhelper-build-stamp debian/*.debhelper.log debian/*.substvars \
       debian/files debian/tmp debian/libbrannock1 debian/libbrannock-dev debian/brannock-tools
if ! DEB_BUILD_OPTIONS="parallel=$jobs" debian/rules binary > build-deb/packages.log 2>&1; then
  tail -n 60 build-deb/packages.log
  echo "the Debian packages did not build (build-deb/packages.log)"; exit 1
fi
(cd build-deb && ls *.deb)
lintian --fail-on error,warning build-deb/*.deb 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning build-deb/*.deb >/dev/null 2>&1 || { echo "lintian found faults"; exit 1; }
echo "lintian: no error, no warning"
# The layout: headers under one folder, announcements out of the library folder.
contents=$(for deb in build-deb/*.deb; do dpkg-deb -c "$deb"; done | awk '{print $6}')
if grep -E '^\./usr/include/[^/]+/?$' <<<"$contents" | grep -vx './usr/include/brannock/'; then
  echo "a folder other than brannock/ in /usr/include"; exit 1
fi
if grep -E '^\./usr/lib/[^/]+/[^/]+\.components$' <<<"$contents"; then
  echo "an announcement in the library folder"; exit 1
fi

[ "${CI:-}" = true ] || exit 0
apt-get install -y -qq ./build-deb/*.deb >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ldconfig 2>&1 | grep -i brannock; then echo "ldconfig warns about an installed file"; exit 1; fi

# The example client, with find_package(Brannock 1) and with pkg-config,
# against the system's tree.
cmake -S examples/client -B "$work/with-cmake" -G Ninja >/dev/null
ninja -C "$work/with-cmake" >/dev/null
"$work/with-cmake/brannock-example-client" /usr/bin/brannock-server "$work/cmake.vst" >/dev/null
flags="$(pkg-config --cflags --libs brannock)"
case "$flags" in
  *..*|*BrannockRecording*) echo "pkg-config gives: $flags"; exit 1 ;;
esac
make -s -C examples/client OUT="$work/with-pkg-config"
"$work/with-pkg-config" /usr/bin/brannock-server "$work/pkg-config.vst" >/dev/null
(cd "$work" && brannock demo deb.vst >/dev/null && brannock verify deb.vst >/dev/null)
bash scripts/check-guide.sh
echo "the example client and brannock demo ran from the packages"

# Every manual page renders without a warning; the completions load and answer.
pages=$(dpkg -L brannock-tools | sed -nE 's|^/usr/share/man/man1/(.*)\.1\.gz$|\1|p')
[ "$(wc -w <<<"$pages")" -ge 3 ] || { echo "brannock-tools has too few manual pages: $pages"; exit 1; }
for page in $pages; do
  MANWIDTH=80 man --warnings "$page" > "$work/page" 2> "$work/warnings"
  if [ -s "$work/warnings" ] || ! grep -q "^NAME" "$work/page"; then
    cat "$work/warnings"; echo "man $page does not render"; exit 1
  fi
done
answers() {  # answers WORD...: what the completion of the command offers for the last word
  bash -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion "$1" || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    function=$(complete -p "$1" | sed -E "s/.* -F ([^ ]+) .*/\1/")
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' answers "$@"
}
answers brannock l | grep -qx ls
answers brannock dump --j | grep -qx -- --json
answers brannock-server --max-m | grep -qx -- --max-memory
echo "man brannock renders; the bash completions load and answer"
