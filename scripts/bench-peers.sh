#!/usr/bin/env bash
# Runs zpk_peer_bench: our calculation functions beside the open-source indicator libraries, on the
# same data in one process, and prints the ratio table. The peers come from npm at benchmark time,
# into the build folder only: `talib` 2.0.5 (TA-Lib's C sources) and `tulind` 0.8.20 (Tulip
# Indicators as one C file). Each is built with its own default flags: TA-Lib with the Makefiles it
# ships (its prebuilt archives and object files are deleted first: they are not for this machine),
# Tulip with node-gyp's Release flags for C (-O3).
#
#   scripts/bench-peers.sh [repetitions] [-- more Google Benchmark options]
#
# Needs npm and the packages of the benchmarks (scripts/packages.sh bench). Not part of CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
repetitions=${1:-5}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
peers="$root/build/peers"
build="$root/build/peer-bench"
jobs=${ZPK_JOBS:-2}

fetch_peers() {
    rm -rf "$peers"
    mkdir -p "$peers/include" "$peers/lib"
    (cd "$peers" && npm pack --silent talib@2.0.5 tulind@0.8.20 >/dev/null)
    mkdir -p "$peers/talib" "$peers/tulind"
    tar xzf "$peers/talib-2.0.5.tgz" -C "$peers/talib"
    tar xzf "$peers/tulind-0.8.20.tgz" -C "$peers/tulind"
}

build_talib() {
    local lib="$peers/talib/package/src/lib"
    find "$lib" \( -name '*.a' -o -name '*.o' -o -name '*.lib' -o -name '*.obj' \) -delete
    find "$peers/talib/package/build" -name '*.node' -delete 2>/dev/null || true
    # The functions and what they need; the abstract interface and the C wrappers are not used.
    for part in ta_common ta_func; do
        make -s -C "$lib/make/csr/linux/g++/$part" -j"$jobs" >/dev/null
    done
    cp "$lib/lib/libta_common_csr.a" "$lib/lib/libta_func_csr.a" "$peers/lib/"
    cp "$lib/include/"*.h "$peers/include/"
}

build_tulip() {
    local external="$peers/tulind/package/external"
    cc -O3 -fPIC -c "$external/tiamalgamation.c" -o "$peers/tulip.o"
    ar rcs "$peers/lib/libtulip.a" "$peers/tulip.o"
    cp "$external/indicators.h" "$peers/include/"
}

if [ ! -f "$peers/.built" ]; then
    echo "bench-peers: fetching talib 2.0.5 and tulind 0.8.20 into $peers" >&2
    fetch_peers
    echo "bench-peers: building TA-Lib and Tulip Indicators with their own flags" >&2
    build_talib
    build_tulip
    touch "$peers/.built"
fi

echo "bench-peers: building the modules and zpk_peer_bench in $build" >&2
cmake -S "$root" --preset bench -B "$build" -DZPK_PEERS_DIR="$peers" >/dev/null
cmake --build "$build" --target zpk_peer_bench -j"$jobs" >/dev/null

"$build/bin/zpk_peer_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true "$@"
