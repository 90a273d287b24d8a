#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe [ARGS...]     run a Windows program of this build under Wine
# wine-run.sh --console PROGRAM.exe ...  the same with its stderr left as it is, so that a terminal
#                                        is the console of both its stdout and its stderr
# wine-run.sh --start win32|win64       make the Wine prefix and start its wineserver, then return
# wine-run.sh --which win32|win64       print the Wine program and the wineserver it would run
#
# Runs a program of the win32 or win64 build under Wine as a user's machine would: 32-bit programs
# with 32-bit Wine in a prefix made for 32 bits (WINEARCH=win32), 64-bit programs with wine64 in a
# 64-bit prefix, and no WINEPATH, so that a DLL that needs a MinGW runtime DLL fails to load here
# exactly as it would there. Which Wine runs a program is read from its PE header.
#
# The program's exit status is this script's and its output is passed on unchanged. Wine's own
# messages are silenced, except the loader's errors; when Wine, rather than the program, fails,
# the output says so in words. A failure of Wine itself to start the program (its server, its
# prefix), or a Wine process ended by a Linux signal, is retried once: it says nothing about the
# program.
#
# WINEPREFIX chooses the prefix (default: zpk-wine32 or zpk-wine64 in the user's cache folder).
# Before a program runs, the prefix is made (once; runs started at the same time wait for it) and a
# wineserver is started that stays up ZPK_WINESERVER_LINGER seconds (default 60) after its last
# program ends, so that the programs of one test run never race a server that is shutting down.
# The build's CTest runs use this script as CMAKE_CROSSCOMPILING_EMULATOR.
set -u

say() { echo "wine-run.sh: $*" >&2; }

# pe_arch FILE: win32 or win64 from the machine field of the PE header, or nothing.
pe_arch() {
  local offset machine
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case "$machine" in
    014c) echo win32 ;;
    8664) echo win64 ;;
  esac
}

first_program() {  # first_program CANDIDATE...: the first one that can be run, or nothing
  local candidate
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
}

# Sets wine, wineserver, WINEARCH and WINEPREFIX for ARCH, or fails with the reason.
choose_wine() {
  local arch=$1
  case "$arch" in
    win32)
      wine=$(first_program /usr/lib/wine/wine /usr/lib/i386-linux-gnu/wine/wine wine)
      [ -n "$wine" ] || { say "no 32-bit Wine found (scripts/packages.sh --install win32 installs it)"; return 127; }
      ;;
    win64)
      wine=$(first_program wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64)
      [ -n "$wine" ] || { say "no wine64 found (scripts/packages.sh --install win64 installs it)"; return 127; }
      ;;
    *) say "unknown Windows architecture '$arch'"; return 2 ;;
  esac
  wineserver=$(first_program "$(dirname "$wine")/wineserver" wineserver /usr/lib/wine/wineserver64)
  export WINEARCH=$arch
  export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zpk-$arch}"
}

# The prefix's own record of what it was made for: "#arch=win32" in system.reg.
prefix_arch() {
  sed -n 's/^#arch=\(win32\|win64\)$/\1/p' "$WINEPREFIX/system.reg" 2>/dev/null | head -n 1
}

# Makes the prefix if it is missing and starts the wineserver that outlives each program; runs
# started at the same time (ctest -j) wait for one another here.
start_session() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    command -v flock >/dev/null 2>&1 && flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      [ -n "$wineserver" ] && "$wineserver" -w </dev/null >/dev/null 2>&1 9>&-
    fi
    # A second server for the same prefix notices the first and exits at once (status 2). A new
    # one gets Wine's own background processes started here, with no terminal or pipe of a
    # program's: started by a program, they would keep its output open until the server ends.
    if [ -n "$wineserver" ] &&
       "$wineserver" -p"${ZPK_WINESERVER_LINGER:-60}" </dev/null >/dev/null 2>&1 9>&-; then
      "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
    true
  ) 9>"$WINEPREFIX.lock"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "Wine could not make the prefix $WINEPREFIX ('$wine wineboot --init' failed)"
    return 1
  fi
  local made_for
  made_for=$(prefix_arch)
  if [ -n "$made_for" ] && [ "$made_for" != "$WINEARCH" ]; then
    say "the Wine prefix $WINEPREFIX was made for $made_for programs, not $WINEARCH ones: give this build a prefix of its own (WINEPREFIX)"
    return 1
  fi
}

unset WINEPATH DISPLAY WAYLAND_DISPLAY
# Only the loader's errors (a DLL that is missing or does not load) are left of Wine's messages.
export WINEDEBUG=-all,err+module
# No Mono or Gecko installers at prefix creation, and no window.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ "${1:-}" = "--start" ]; then
  choose_wine "${2:-}" || exit
  start_session
  exit
fi

if [ "${1:-}" = "--which" ]; then
  choose_wine "${2:-}" || exit
  printf '%s\n' "$wine" "$wineserver"
  exit
fi

# Wine's own lines then reach that stderr unmarked, and are not read for the outcome.
console=false
if [ "${1:-}" = "--console" ]; then
  console=true
  shift
fi

if [ $# -eq 0 ]; then
  say "usage: wine-run.sh [--console] PROGRAM.exe [ARGS...] | wine-run.sh --start|--which win32|win64"
  exit 2
fi
program=$1
if [ ! -f "$program" ]; then
  say "no program $program"
  exit 127
fi
arch=$(pe_arch "$program")
if [ -z "$arch" ]; then
  say "$program is no 32-bit or 64-bit x86 Windows program"
  exit 126
fi
choose_wine "$arch" || exit
start_session || exit 1

# Passes the program's stderr on; Wine's own lines are marked and kept in wine_said.
report_wine_lines() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      wine:*|"wine client error"*|[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:err:*)
        echo "$line" >>"$wine_said"
        echo "wine-run.sh: Wine: $line" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}

# run_once ARGS...: runs the program, its stdout untouched. Sets status.
wine_said=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$wine_said"' EXIT
run_once() {
  : >"$wine_said"
  if $console; then
    "$wine" "$@"
    status=$?
    return
  fi
  { "$wine" "$@" 2>&1 1>&3 3>&- | report_wine_lines >&2; } 3>&1
  status=${PIPESTATUS[0]}
}

# What a run came to, read from its status and Wine's own lines:
#   not-loaded     the loader could not load the program or a DLL it needs
#   crashed        the program raised an exception nothing handled ("wine: Unhandled ...")
#   not-started    Wine itself failed to start it (its server, its prefix)
#   wine-killed    the Wine process was ended by a Linux signal. Wine turns a program's own faults
#                  into Windows exceptions (the crashed case), so this is Wine's failure; seen here
#                  about once in a thousand runs, after the program had written all its output:
#                  SIGSEGV (status 139) on a machine whose signal frames are large (AVX-512).
#   ran            anything else: the status is the program's
outcome() {
  if grep -q 'err:module:' "$wine_said"; then
    echo not-loaded
  elif grep -q '^wine: Unhandled' "$wine_said"; then
    echo crashed
  elif [ -s "$wine_said" ] && [ "$status" -ne 0 ]; then
    echo not-started
  elif [ ! -s "$wine_said" ] && [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    echo wine-killed
  else
    echo ran
  fi
}

# A run that failed for Wine's reasons says nothing about the program: it runs once more.
run_once "$@"
case $(outcome) in
  not-started)
    say "Wine itself could not start $program (the lines above); starting it once more"
    start_session || exit 1
    run_once "$@" ;;
  wine-killed)
    say "the Wine process running $program was ended by signal $((status - 128)), a failure of Wine rather than of the program (whose faults Wine reports as Windows exceptions); running it once more"
    start_session || exit 1
    run_once "$@" ;;
esac
case $(outcome) in
  not-loaded)
    say "Windows could not load $program or a DLL it needs (the lines above name it): the program did not run" ;;
  crashed)
    # Wine sometimes reports a status of 0 for a program its debugger ended.
    say "$program ended with an exception it did not handle (the line above)"
    [ "$status" -ne 0 ] || status=1 ;;
  not-started)
    say "Wine itself could not start $program twice: this failure is Wine's, not the program's" ;;
  wine-killed)
    say "the Wine process running $program was ended by signal $((status - 128)) again" ;;
  ran)
    if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
      say "$wine could not be executed (status $status): this machine may not run $arch Wine"
    fi ;;
esac
exit "$status"
