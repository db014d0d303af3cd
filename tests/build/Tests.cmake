# Build checks: driver libraries reference no C++ runtime, C heap or std::
# symbol, and no #include crosses the layer table of ARCHITECTURE.md.
# Included from tests/CMakeLists.txt, so paths are relative to tests/.

# The link check scans the archives of every orn_driver_library. The list is
# read at the end of the top-level CMakeLists.txt, not here, so a driver layer
# added after tests/ is still scanned.
orn_test(orn_linkcheck_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/build/LinkCheckTest.cpp)

# Code the check must refuse, built with the firmware flags that still let it
# compile: exceptions stay on so it can throw. Not a driver library.
add_library(orn_linkcheck_fixture STATIC
            ${CMAKE_CURRENT_SOURCE_DIR}/build/data/uses-heap-and-std.cpp)
target_compile_options(orn_linkcheck_fixture PRIVATE
                       ${ORN_WARNINGS} -fno-rtti -fno-threadsafe-statics -fno-builtin-malloc)

set(ORN_LINKCHECK_LIST ${CMAKE_CURRENT_BINARY_DIR}/build/LinkCheckLibraries-$<CONFIG>.txt)
target_compile_definitions(orn_linkcheck_test PRIVATE
                           ORN_NM="${CMAKE_NM}"
                           ORN_LINKCHECK_LIST="${ORN_LINKCHECK_LIST}"
                           ORN_LINKCHECK_FIXTURE="$<TARGET_FILE:orn_linkcheck_fixture>")

# One line per driver library: its target name, a tab, its archive.
function(orn_linkcheck_wire TEST_TARGET LIST_FILE)
  get_property(LIBS GLOBAL PROPERTY ORN_DRIVER_LIBRARIES)
  set(CONTENT "")
  foreach(LIB IN LISTS LIBS)
    string(APPEND CONTENT "${LIB}\t$<TARGET_FILE:${LIB}>\n")
  endforeach()
  file(GENERATE OUTPUT ${LIST_FILE} CONTENT "${CONTENT}")
  add_dependencies(${TEST_TARGET} orn_linkcheck_fixture ${LIBS})
endfunction()
# A deferred call expands its arguments when it runs, so the path is fixed now.
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL \
  orn_linkcheck_wire orn_linkcheck_test [[${ORN_LINKCHECK_LIST}]])")

orn_test(orn_layering_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/build/LayeringTest.cpp)

# The sources follow .clang-format.
find_program(ORN_CLANG_FORMAT clang-format)
if(ORN_CLANG_FORMAT)
  add_test(NAME Format.SourcesFollowClangFormat
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build/check-format.sh ${PROJECT_SOURCE_DIR})
endif()
