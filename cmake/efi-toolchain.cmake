# The driver as a real EFI image: clang for the Windows x64 target (PE/COFF,
# the Microsoft calling convention native), freestanding, linked by lld-link.
# Only driver code and the launcher are built with it.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

find_program(ORN_EFI_CLANG NAMES clang clang-14 REQUIRED)
find_program(ORN_EFI_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(ORN_EFI_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(ORN_EFI_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(ORN_EFI_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)

set(CMAKE_C_COMPILER ${ORN_EFI_CLANG})
set(CMAKE_CXX_COMPILER ${ORN_EFI_CLANGXX})
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_AR ${ORN_EFI_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORN_EFI_RANLIB} CACHE FILEPATH "")

# No C library and no linker run in the compiler checks: an EFI image needs an
# entry point and a subsystem that only the image targets give.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Firmware owns the stack (no red zone the interrupt handlers could overwrite,
# no guard pages for probes) and there is no C++ runtime beyond platform/efi/.
set(ORN_EFI_FLAGS "-ffreestanding -fno-exceptions -fno-rtti -mno-red-zone -fno-stack-protector \
-mno-stack-arg-probe -fno-threadsafe-statics")
# clang for this target simulates MSVC, so CMake's generic platform adds
# neither the target nor the optimisation flags by itself.
set(CMAKE_C_FLAGS_INIT "--target=x86_64-unknown-windows ${ORN_EFI_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "--target=x86_64-unknown-windows ${ORN_EFI_FLAGS} -nostdinc++")
foreach(LANG C CXX)
  set(CMAKE_${LANG}_FLAGS_DEBUG_INIT "-O0")
  set(CMAKE_${LANG}_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
  set(CMAKE_${LANG}_FLAGS_RELWITHDEBINFO_INIT "-O2 -DNDEBUG")
  set(CMAKE_${LANG}_FLAGS_MINSIZEREL_INIT "-Os -DNDEBUG")
endforeach()

# The images are linked by lld-link itself; orn_efi_image() gives the entry and
# the subsystem through LINK_OPTIONS.
set(CMAKE_CXX_LINK_EXECUTABLE
    "${ORN_EFI_LLD_LINK} /nologo /nodefaultlib <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
