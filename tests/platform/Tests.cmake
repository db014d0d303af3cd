orn_test(platform_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/ByteReaderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/MemoryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/HardwareTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/CryptoTest.cpp
  LIBS orn_platform orn_sim mbedcrypto)
