# The platform sources the firmware and host builds share, as paths under
# platform/; each build adds its own hardware access. The fuzz targets take
# their list from here too. The debug console is qemu's debugcon port, which
# the hosted board serves as well, so both builds write it the same way.
set(ORN_PLATFORM_SOURCES
  ByteReader.cpp
  Crypto.cpp
  efi/DebugPort.cpp
  Memory.cpp
  UefiLib.cpp
)
