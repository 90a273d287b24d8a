# 32-bit x86 Linux with the host's multilib compilers (Debian: g++-multilib). SSE2 double
# arithmetic everywhere, never x87.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# The programs run natively where this machine's kernel starts 32-bit programs, and under user-mode
# emulation (Debian: qemu-user) where it does not. Natively, the emulator every test and the SDK
# template are given is env: it starts the program as it is.
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/runs-32bit-programs.sh"
                RESULT_VARIABLE zpk_runs_32bit)
if(zpk_runs_32bit EQUAL 0)
  find_program(ZPK_ENV env REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZPK_ENV}")
else()
  find_program(ZPK_QEMU_I386 qemu-i386)
  if(NOT ZPK_QEMU_I386)
    message(FATAL_ERROR "this kernel does not run 32-bit programs and qemu-i386 is not found: "
                        "scripts/packages.sh --install linux-i386 installs it")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZPK_QEMU_I386}")
endif()
