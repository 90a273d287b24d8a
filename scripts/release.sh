#!/bin/sh
# scripts/release.sh: the release archive a trader installs from. Builds the three 32-bit Windows
# DLLs (the win32 preset), packs them with a short text and their SHA-256 checksums into
# build/release/ZPK-<version>-win32.zip (cmake/ZpkRelease.cmake) with the function reference's
# pages, refused unless each is what this machine's zpkhost (the demo preset's, built from the same
# sources) writes now: the Windows zpkhost writes no HTML. It then unpacks that archive and
# checks its DLLs as the win32 tests check the built ones: exports, imports and callee-clears
# returns, and, where this machine runs 32-bit programs, every export called through the
# stack-checking caller under 32-bit Wine.
set -eu
cd "$(dirname "$0")/.."
cmake --preset demo >/dev/null
cmake --build --preset demo --target zpkhost libraries
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target libraries stack_check_test
cmake -DMODULE_DIR="$PWD/build/win32/modules" -DSOURCE_DIR="$PWD" -DOUT_DIR="$PWD/build/release" \
      -DHOST="$PWD/build/demo/bin/zpkhost" -P cmake/ZpkRelease.cmake
WINEPREFIX="$PWD/build/win32/wine-prefix" ctest --preset win32 -R '^release_archive$'
ls -l build/release/*.zip
