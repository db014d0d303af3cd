# The firmware update: the image search and the flash core, on update images
# built with the firmware-volume builder.
orn_test(update_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/update/ImageSearchTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/update/FlashCoreTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/update/UefiCompressTest.cpp
  LIBS orn_update orn_boot orn_engine orn_sim orn_fvbuild)
