# The driver's strings: the package list and id header the build compiled
# from resources/strings, checked against their source, and the runner's
# image handle carrying them.
get_property(ORN_TEST_STRINGS_LIST GLOBAL PROPERTY ORN_SETUP_STRINGS_LIST)
get_property(ORN_TEST_STRINGS_SOURCE GLOBAL PROPERTY ORN_SETUP_STRINGS_SOURCE)
# The sources in order, '|' between them (a ';' would end the definition).
string(REPLACE ";" "|" ORN_TEST_STRINGS_SOURCE "${ORN_TEST_STRINGS_SOURCE}")
orn_test(resources_strings_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/SetupStringsTest.cpp
  LIBS orn_resources orn_strc orn_sim)
target_compile_definitions(resources_strings_tests PRIVATE
                           ORN_SETUP_STRINGS_LIST_FILE="${ORN_TEST_STRINGS_LIST}"
                           ORN_SETUP_STRINGS_SOURCE_FILE="${ORN_TEST_STRINGS_SOURCE}")

# Its own executable: it replaces the driver's entry point with a stand-in.
orn_test(resources_image_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/DriverStringsImageTest.cpp
  LIBS orn_runner orn_resources)
