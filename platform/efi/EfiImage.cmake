# orn_efi_image(NAME SUBSYSTEM efi_application|efi_boot_service_driver MAIN Function
#               [RESIDENT] [SOURCES ...] [LIBS ...])
# A PE32+ EFI image, linked by lld-link with no library but the project's.
# MAIN is the image's own entry (EFIAPI, the image entry signature); the
# common entry runs the static constructors around it. RESIDENT: the image
# stays loaded after a successful entry (a driver).
function(orn_efi_image NAME)
  cmake_parse_arguments(ARG "RESIDENT" "SUBSYSTEM;MAIN" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${PROJECT_SOURCE_DIR}/platform/efi/ImageEntry.cpp ${ARG_SOURCES})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${ORN_WARNINGS} ${ORN_FIRMWARE_FLAGS})
  target_compile_definitions(${NAME} PRIVATE ORN_IMAGE_MAIN=${ARG_MAIN}
                                             ORN_IMAGE_RESIDENT=$<BOOL:${ARG_RESIDENT}>)
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
  set_target_properties(${NAME} PROPERTIES SUFFIX .efi)
  # Base relocations stay in (the firmware loads an image wherever it finds
  # pages); no debug directory and no time stamp, so a build is repeatable.
  target_link_options(${NAME} PRIVATE /machine:x64 /subsystem:${ARG_SUBSYSTEM}
                      /entry:OrnEfiImageEntry /dynamicbase /debug:none /opt:ref /Brepro)
  add_dependencies(orn-efi-images ${NAME})
  # Its size, for whoever fits it into a flash part.
  add_custom_command(TARGET ${NAME} POST_BUILD
    COMMAND sh -c "echo \"$(basename \"$1\"): $(wc -c < \"$1\") bytes\"" sh $<TARGET_FILE:${NAME}>
    VERBATIM)
endfunction()
