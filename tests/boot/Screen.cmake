# POST hot keys and key polling, the POST screen, logo and boot graphics table,
# and the JPEG decoder against libjpeg-turbo as an oracle.
find_package(JPEG REQUIRED)
orn_test(boot_screen_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PostHotkeysTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PostScreenTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/JpegOracleTest.cpp
  LIBS orn_boot orn_engine orn_sim JPEG::JPEG)
