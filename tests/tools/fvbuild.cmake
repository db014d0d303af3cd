# The firmware-volume builder, its manifest and program, checked with the
# hosted reader and (when installed) UEFIExtract of Debian's uefitool-cli.
set(ORN_FVBUILD_DATA ${CMAKE_CURRENT_SOURCE_DIR}/tools/fvbuild/data)
set(ORN_FVBUILD_SAMPLE ${CMAKE_CURRENT_BINARY_DIR}/fvbuild-sample.fv)
orn_firmware_volume(OUTPUT ${ORN_FVBUILD_SAMPLE}
  MANIFEST ${ORN_FVBUILD_DATA}/sample.manifest
  DEPENDS ${ORN_FVBUILD_DATA}/sample-image.txt ${ORN_FVBUILD_DATA}/sample-setup.txt)
add_custom_target(fvbuild_sample DEPENDS ${ORN_FVBUILD_SAMPLE})

orn_test(tools_fvbuild_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/fvbuild/FvBuildTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/fvbuild/ManifestTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/fvbuild/BuildTimeTest.cpp
  LIBS orn_fvbuild orn_sim)
target_compile_definitions(tools_fvbuild_tests PRIVATE
  FVBUILD_EXE="$<TARGET_FILE:fvbuild>"
  FVBUILD_SAMPLE="${ORN_FVBUILD_SAMPLE}")
add_dependencies(tools_fvbuild_tests fvbuild fvbuild_sample)
