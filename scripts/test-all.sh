#!/usr/bin/env bash
# scripts/test-all.sh [PRESET...]      build and test every preset (or the ones named)
# scripts/test-all.sh --packages       print the Debian packages every preset needs, and stop
# scripts/test-all.sh --help           print this help
#
# The presets, and where their tests run:
#   package-lists
#               not a CMake preset: every purpose's build of packages/debian.txt configured in
#               build/package-lists, and each file it found owned by a package on that purpose's
#               list (tests/packages/check_lists.py; reader_test.py tries scripts/packages.sh)
#   default     this machine (x86-64 Linux)
#   linux-i386  32-bit x86 Linux code: natively where the kernel runs 32-bit programs, under
#               qemu-i386 user-mode emulation where it does not
#   win64       64-bit Windows code, under 64-bit Wine
#   win32       the 32-bit Windows DLLs for the host: checks of the built files (exports, imports,
#               callee-clears returns) and, where the kernel runs 32-bit programs, the whole suite
#               under 32-bit Wine (Debian's wine32:i386; the i386 architecture is added for it)
#   asan        the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan        the whole suite under ThreadSanitizer
#   memcheck    not a CMake preset: the default build's test programs under valgrind's memcheck
#               (tests/reliability/memcheck.sh)
#   fuzz        every library's libFuzzer target for ZPK_FUZZ_SECONDS (default 60) each
#   python      the Python package zpk: built, installed with pip into a venv over Debian's python3
#               packages, and its pytest suite run against the same build's zpkhost and modules
#
# Missing Debian packages (scripts/packages.sh PRESET names those of a preset; package-lists needs
# every purpose's) are installed when this runs as root or with sudo (apt-get). Where they
# cannot be, the presets that need them are skipped and named at the end, with the reason. In CI
# (CI=true) a missing toolchain is a failure, never a skip. Whether the kernel runs 32-bit programs
# is a property of the machine, not a missing toolchain: where it does not, the win32 programs are
# not run (the file checks still are) and the summary says so, in CI too.
#
# ZPK_JOBS sets the build and test parallelism (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."

all_presets=(package-lists default asan tsan memcheck fuzz linux-i386 win64 win32 python)

# Whether this machine's kernel starts 32-bit x86 programs, found out by running one.
runs_32bit=false
scripts/runs-32bit-programs.sh && runs_32bit=true

# The lists of packages/debian.txt a preset needs: its own (the 32-bit runners among them, each
# where it is needed), or for package-lists every one, since it configures every purpose's build.
purposes_of() {  # purposes_of PRESET...
  local preset
  for preset in "$@"; do
    if [ "$preset" = package-lists ]; then echo --all; return; fi
  done
  echo "$@"
}

case "${1:-}" in
  -h|--help)
    # The comment at the head of this script is its help.
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0 ;;
esac

if [ "${1:-}" = "--packages" ]; then
  exec scripts/packages.sh $(purposes_of "${all_presets[@]}")
fi

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=("${all_presets[@]}")
for preset in "${presets[@]}"; do
  case " ${all_presets[*]} " in
    *" $preset "*) ;;
    *) echo "test-all: unknown preset '$preset' (known: ${all_presets[*]})" >&2; exit 2 ;;
  esac
done

ci=false
case "${CI:-}" in true|TRUE|True|1|yes) ci=true ;; esac
jobs="${ZPK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# ---- Set-up: install what the chosen presets miss ---------------------------------------------
declare -A skip_reason=()
if command -v dpkg-query >/dev/null 2>&1; then
  missing=$(scripts/packages.sh --missing $(purposes_of "${presets[@]}")) || exit 2  # a list at fault
  if [ -n "$missing" ]; then
    # Never interactive: a run without root or password-less sudo skips what it lacks.
    scripts/packages.sh --install $(purposes_of "${presets[@]}") </dev/null
    for preset in "${presets[@]}"; do
      lacking=$(scripts/packages.sh --missing $(purposes_of "$preset"))
      [ -z "$lacking" ] || skip_reason[$preset]="missing Debian packages: $lacking"
    done
  fi
else
  echo "test-all: not a Debian system; building every preset with the tools on PATH" >&2
fi

# ---- Build and test ----------------------------------------------------------------------------
declare -A outcome=()
declare -A failed_tests=()
total_passed=0
total_failed=0

# run_step NAME COMMAND...: a step that is no CMake preset; each "N passed, M failed" it prints
# goes into the totals.
run_step() {
  local log="build/$1.log"
  shift
  mkdir -p build
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  while read -r line; do
    if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
      total_passed=$((total_passed + BASH_REMATCH[1]))
      total_failed=$((total_failed + BASH_REMATCH[2]))
    fi
  done < <(grep -E "[0-9]+ passed, [0-9]+ failed" "$log")
  return "$rc"
}

# The reader of the lists on lists of its own, then every list against what its build finds.
package_lists() {
  local status=0
  tests/packages/reader_test.py || status=1
  tests/packages/check_lists.py || status=1
  return "$status"
}

run_preset() {
  local preset=$1 log="build/$1/ctest.log"
  echo
  echo "==== $preset ===================================================================="
  case "$preset" in
    memcheck) run_step memcheck tests/reliability/memcheck.sh; return ;;
    package-lists) run_step package-lists package_lists; return ;;
  esac
  cmake --preset "$preset" || return 1
  cmake --build --preset "$preset" -j "$jobs" || return 1
  mkdir -p "build/$preset"
  if [ "$preset" = win64 ] || { [ "$preset" = win32 ] && $runs_32bit; }; then
    # The Wine prefix of this build folder (the test preset's), made and its wineserver started
    # before any test does: about twenty seconds the first time.
    echo "test-all: Wine prefix build/$preset/wine-prefix"
    WINEPREFIX="$PWD/build/$preset/wine-prefix" scripts/wine-run.sh --start "$preset" || return 1
  fi
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  # The names under ctest's "The following tests FAILED:", for the summary: a long run's log is
  # often seen by its end alone.
  failed_tests[$preset]=$(sed -n '/The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$log")
  # "100% tests passed, 0 tests failed out of 98"
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    total_failed=$((total_failed + BASH_REMATCH[1]))
    total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  return "$rc"
}

# Where a preset's programs ran, for the summary.
how_it_ran() {
  case "$1" in
    linux-i386)
      if $runs_32bit; then echo " (natively)"
      else echo " (under qemu-i386: this kernel does not run 32-bit programs)"; fi ;;
    win32)
      if $runs_32bit; then echo " (under 32-bit Wine)"
      else echo " (file checks only; skipped: every test program, the golden file, the stack-checking caller and the template run, because this kernel does not run 32-bit programs)"; fi ;;
    win64) echo " (under 64-bit Wine)" ;;
  esac
}

status=0
for preset in "${presets[@]}"; do
  if [ -n "${skip_reason[$preset]:-}" ]; then
    if $ci; then
      outcome[$preset]="FAILED (${skip_reason[$preset]})"
      status=1
    else
      outcome[$preset]="skipped (${skip_reason[$preset]})"
    fi
    continue
  fi
  start=$(date +%s)
  if run_preset "$preset"; then
    outcome[$preset]="passed in $(( $(date +%s) - start )) s"
  else
    outcome[$preset]="FAILED after $(( $(date +%s) - start )) s"
    status=1
  fi
  outcome[$preset]+=$(how_it_ran "$preset")
done

echo
echo "==== Summary ===================================================================="
for preset in "${presets[@]}"; do
  printf '  %-13s %s\n' "$preset" "${outcome[$preset]}"
  if [ -n "${failed_tests[$preset]:-}" ]; then printf '%s\n' "${failed_tests[$preset]}"; fi
done
echo "Total: $total_passed passed, $total_failed failed"
exit "$status"
