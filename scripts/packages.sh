#!/usr/bin/env bash
# scripts/packages.sh PURPOSE...    print the Debian packages of those purposes, on one line
# scripts/packages.sh --all         print every purpose's packages
# scripts/packages.sh --purposes    print the purposes, one a line
# scripts/packages.sh --missing PURPOSE...|--all
#                                   print those of their packages that are not installed
# scripts/packages.sh --install PURPOSE...|--all
#                                   install those that are not, as root or with sudo (apt-get)
# scripts/packages.sh --help        print this help
#
# The lists are packages/debian.txt (its head says how it is written; ZPK_PACKAGE_LISTS names
# another file, to try an edit). Packages of another architecture keep their suffix (wine32:i386);
# --install adds that architecture to dpkg first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list_file="${ZPK_PACKAGE_LISTS:-$root/packages/debian.txt}"

die() { echo "packages: $*" >&2; exit 2; }

# The file's entries, one "PURPOSE CONDITION WORD" a line (CONDITION is "-", "32-bit" or
# "no-32-bit"), or a one-line error naming the line at fault.
entries() {
  awk -v file="$list_file" '
    function fail(why) { printf "packages: %s:%d: %s\n", file, NR, why > "/dev/stderr"; failed = 1; exit 2 }
    { sub(/#.*/, "") }
    NF == 0 { next }
    {
      colon = index($0, ":")
      if (colon == 0) fail("no \"PURPOSE:\" before the packages")
      head = substr($0, 1, colon - 1)
      words = substr($0, colon + 1)
      condition = "-"
      if (match(head, /\[[^]]*\]/)) {
        condition = substr(head, RSTART + 1, RLENGTH - 2)
        head = substr(head, 1, RSTART - 1) substr(head, RSTART + RLENGTH)
        if (condition == "no 32-bit") condition = "no-32-bit"
        else if (condition != "32-bit") fail("unknown condition [" condition "] (known: [32-bit], [no 32-bit])")
      }
      if (split(head, name) != 1) fail("one purpose name before the colon, not \"" head "\"")
      if (split(words, list) == 0) fail("no packages after \"" name[1] ":\"")
      for (i = 1; i <= length(list); i++) print name[1], condition, list[i]
    }
    END { if (failed) exit 2 }' "$list_file"
}

all_entries=$(entries) || exit 2

purposes() { awk '{ print $1 }' <<<"$all_entries" | awk '!seen[$0]++'; }

runs_32bit=
condition_holds() {  # condition_holds CONDITION
  if [ -z "$runs_32bit" ]; then
    runs_32bit=no
    "$root/scripts/runs-32bit-programs.sh" && runs_32bit=yes
  fi
  case "$1" in
    -) true ;;
    32-bit) [ "$runs_32bit" = yes ] ;;
    no-32-bit) [ "$runs_32bit" = no ] ;;
  esac
}

# packages_of PURPOSE [INCLUDED_BY...]: its packages one a line, those of the lists it takes too.
packages_of() {
  local purpose=$1 entry_purpose condition word
  shift
  purposes | grep -qxF -- "$purpose" ||
    die "no list for '$purpose' in $list_file (lists: $(purposes | paste -sd' '))"
  case " $* " in *" $purpose "*) die "the list of '$purpose' takes itself (through $*)" ;; esac
  while read -r entry_purpose condition word; do
    [ "$entry_purpose" = "$purpose" ] || continue
    condition_holds "$condition" || continue
    case "$word" in
      @*) packages_of "${word#@}" "$purpose" "$@" ;;
      *) echo "$word" ;;
    esac
  done <<<"$all_entries"
}

# packages PURPOSE...|--all: their packages, one a line, each once. An error in a list stops the
# script: a list is used whole or not at all.
packages() {
  [ "${1:-}" != --all ] || set -- $(purposes)
  local found
  found=$(for purpose in "$@"; do packages_of "$purpose"; done) || exit 2
  sort -u <<<"$found"
}

installed() {  # installed PACKAGE: true when dpkg has it installed
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing() {  # missing PURPOSE...|--all: the packages not installed, one a line
  local package list
  list=$(packages "$@") || exit 2
  for package in $list; do
    installed "$package" || echo "$package"
  done
}

install_missing() {  # install_missing PURPOSE...|--all
  local lacking as_root arch
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "packages: not a Debian system; going on with the tools on the PATH" >&2
    return 0
  fi
  lacking=($(missing "$@")) || exit 2
  [ ${#lacking[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    as_root=(env)
  elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    as_root=(sudo)
  else
    echo "packages: missing ${lacking[*]}, and not root (nor sudo) to install them" >&2
    return 1
  fi
  echo "packages: installing ${lacking[*]}"
  # Packages of another architecture (32-bit Wine) need it added to dpkg first.
  for arch in $(printf '%s\n' "${lacking[@]}" | sed -n 's/^.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
  done
  "${as_root[@]}" apt-get update -q >/dev/null &&
    "${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${lacking[@]}" >/dev/null || {
    echo "packages: apt-get could not install ${lacking[*]}" >&2
    return 1
  }
}

case "${1:-}" in
  ''|-h|--help)
    # The comment at the head of this script is its help.
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    [ -n "${1:-}" ] || exit 2
    exit 0 ;;
  --purposes) purposes ;;
  --missing) shift; missing "$@" | paste -sd' ' ;;
  --install) shift; install_missing "$@" ;;
  --all) packages --all | paste -sd' ' ;;
  -*) die "unknown option $1 (see --help)" ;;
  *) packages "$@" | paste -sd' ' ;;
esac
