# The platform sources the firmware and host builds share, as paths under
# platform/; each build adds its own hardware access. The fuzz targets take
# their list from here too.
set(ORN_PLATFORM_SOURCES
  ByteReader.cpp
  Crypto.cpp
  Memory.cpp
  UefiLib.cpp
)
