#!/usr/bin/env bash
# Makes the manual pages and the bash completion of the tools from what the
# built programs print for --help, so that both follow the programs:
#
#   make-help-pages.sh BRANNOCK SERVER VERSION OUT
#
# writes OUT/man1/brannock.1 (the commands listed, each pointing to its own
# page), OUT/man1/brannock-<command>.1 for every command, and
# OUT/man1/brannock-server.1 (with help2man), and OUT/completions/brannock
# and OUT/completions/brannock-server (bash).
set -euo pipefail
brannock=$1 server=$2 version=$3 out=$4
rm -rf "$out/man1" "$out/completions"
mkdir -p "$out/man1" "$out/completions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The commands: the names that start the lines of the help's sections other
# than its options and arguments (however the commands are grouped), each
# kept when the tool answers its own --help for it.
commands() {
  local name
  for name in $("$brannock" --help | awk '
      /^[A-Za-z][A-Za-z ,-]*:$/ { inside = tolower($0) !~ /^(options|positionals|arguments)/; next }
      inside && /^  [a-z][a-z0-9-]*( |$)/ { print $1 }'); do
    "$brannock" "$name" --help 2>/dev/null | grep -q "brannock $name" && echo "$name"
  done
}
# The options a help text names at the start of its lines ("-o,--output TEXT").
options() {
  grep -oE '^ +-[-a-zA-Z0-9,]+' | tr -d ' ' | tr ',' '\n' | grep -E '^-' | sort -u | tr '\n' ' '
}
# The first line of a help text, as a manual page's one-line summary.
summary() {
  head -n 1 | sed -E 's/\.$//'
}

page() {  # page NAME PROGRAM SUMMARY [help2man options...]
  local name=$1 program=$2 text=$3
  shift 3
  help2man --no-info --no-discard-stderr --section=1 --version-string="$version" \
    --source="Brannock $version" --manual="Brannock manual" --name="$text" "$@" \
    --output="$out/man1/$name.1" "$program"
}

list=$(commands)
[ -n "$list" ] || { echo "make-help-pages.sh: $brannock --help lists no commands" >&2; exit 1; }

# One page per command, through a program of the page's name that runs it.
see_also=""
for command in $list; do
  wrapper="$work/brannock-$command"
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$brannock" "$command" > "$wrapper"
  chmod +x "$wrapper"
  page "brannock-$command" "$wrapper" "$("$wrapper" --help | summary)"
  see_also+=".BR brannock-$command (1),"$'\n'
done
printf '[SEE ALSO]\n%s.BR brannock-server (1)\n' "$see_also" > "$work/brannock.h2m"
page brannock "$brannock" "$("$brannock" --help | summary)" --include="$work/brannock.h2m"
printf '[SEE ALSO]\n.BR brannock (1)\n' > "$work/server.h2m"
page brannock-server "$server" "$("$server" --help | summary)" --include="$work/server.h2m"

# The completions: the command names first, then the options of the command
# given, or file names.
{
  echo "# bash completion for brannock, made from its --help -*- shell-script -*-"
  echo "_brannock()"
  echo "{"
  echo "    local cur prev words cword"
  echo "    _init_completion || return"
  echo "    if [[ \$cword -eq 1 ]]; then"
  echo "        COMPREPLY=(\$(compgen -W '$(echo $list) $("$brannock" --help | options)' -- \"\$cur\"))"
  echo "        return"
  echo "    fi"
  echo "    local options"
  echo "    case \${words[1]} in"
  for command in $list; do
    echo "        $command) options='$("$brannock" "$command" --help | options)' ;;"
  done
  echo "    esac"
  echo "    if [[ \$cur == -* ]]; then"
  echo "        COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))"
  echo "    else"
  echo "        _filedir"
  echo "    fi"
  echo "} &&"
  echo "    complete -F _brannock brannock"
} > "$out/completions/brannock"
{
  echo "# bash completion for brannock-server, made from its --help -*- shell-script -*-"
  echo "_brannock_server()"
  echo "{"
  echo "    local cur prev words cword"
  echo "    _init_completion || return"
  echo "    case \$prev in"
  echo "        --keyring) _filedir; return ;;"
  echo "    esac"
  echo "    COMPREPLY=(\$(compgen -W '$("$server" --help | options)' -- \"\$cur\"))"
  echo "} &&"
  echo "    complete -F _brannock_server brannock-server"
} > "$out/completions/brannock-server"
