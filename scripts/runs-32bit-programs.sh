#!/bin/sh
# runs-32bit-programs.sh: exits 0 when this machine's kernel starts 32-bit x86 Linux programs
# itself, 1 when it does not. It finds out by running one: a 95-byte static 32-bit x86 program
# that exits with status 42, written here byte by byte, so that no compiler is needed yet.
# ZPK_NO_32BIT_PROGRAMS=1 answers "no" without asking, to try what a machine without them does.
set -u
[ "${ZPK_NO_32BIT_PROGRAMS:-0}" = 1 ] && exit 1
dir=$(mktemp -d "${TMPDIR:-/tmp}/runs-32bit.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
program="$dir/exit42"
# ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054, one program header.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$program"
printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$program"
printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000' >>"$program"
# Program header: one loadable, readable and executable segment of the whole file at 0x08048000.
printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010' >>"$program"
printf '\137\000\000\000\137\000\000\000\005\000\000\000\000\020\000\000' >>"$program"
# mov eax, 1 (exit); xor ebx, ebx; mov bl, 42; int 0x80
printf '\270\001\000\000\000\061\333\263\052\315\200' >>"$program"
chmod +x "$program"
"$program" 2>/dev/null
[ $? -eq 42 ]
