# Builds for 32-bit x86 (g++ -m32, with g++-multilib) on a 64-bit x86 machine.
# The programs run under qemu-user, as the ARM boards' do, with the C library of
# libc6-i386 (/lib32), where the 32-bit loader looks for it: on a kernel that
# runs 32-bit x86 programs too, since valgrind cannot start one without the
# 32-bit C library's debug symbols (a multiarch libc6-dbg:i386), and a kernel
# built without IA32 emulation refuses them ("Exec format error").
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_C_FLAGS_INIT -m32) # for GoogleTest, whose build asks for C too
find_program(emulator_path qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator_path})
