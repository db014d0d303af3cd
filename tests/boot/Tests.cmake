# The POST flow and boot manager: the language list, the POST UI override and
# the image decoders.
orn_test(boot_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/LanguageListTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/PostUiOverrideTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/ImageDecodeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/boot/JpegCodecTest.cpp
  LIBS orn_boot orn_engine orn_sim)
# Each boot area keeps its own test list.
foreach(PART Options Post Screen Passwords Menus Platform)
  include(${CMAKE_CURRENT_SOURCE_DIR}/boot/${PART}.cmake)
endforeach()
