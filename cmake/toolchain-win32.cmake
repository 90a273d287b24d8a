# Cross build for 32-bit x86 Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
# The plug-ins and every other program of this build use SSE2 double arithmetic, never x87.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZPK_MINGW_TRIPLE i686-w64-mingw32)
set(ZPK_MINGW_PRESET win32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Test programs and zpkhost run through 32-bit Wine (Debian: wine32:i386), in a prefix made for 32
# bits (see scripts/wine-run.sh), where this machine's kernel starts 32-bit programs. Where it does
# not, no 32-bit Windows program can run here: the build registers only the checks of its files.
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/runs-32bit-programs.sh"
                RESULT_VARIABLE zpk_runs_32bit)
if(zpk_runs_32bit EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
endif()
