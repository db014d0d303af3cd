# The string compiler, in-process and (for the sample source) as the build
# runs it: the test includes the header the build generated.
set(ORN_STRC_SAMPLE_LIST ${CMAKE_CURRENT_BINARY_DIR}/NineLanguages.bin)
set(ORN_STRC_SAMPLE_IDS ${CMAKE_CURRENT_BINARY_DIR}/NineLanguagesIds.h)
orn_string_packages(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tools/strc/NineLanguages.str
  HEADER ${ORN_STRC_SAMPLE_IDS}
  OUTPUT ${ORN_STRC_SAMPLE_LIST}
  PACKAGE_LIST 1a2b3c4d-0001-4000-8000-000000000001)

orn_test(tools_strc_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/strc/StrcTest.cpp ${ORN_STRC_SAMPLE_IDS}
  LIBS orn_strc orn_sim)
target_include_directories(tools_strc_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_compile_definitions(tools_strc_tests PRIVATE STRC_SAMPLE_LIST="${ORN_STRC_SAMPLE_LIST}")
