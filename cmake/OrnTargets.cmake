# Flags and helpers shared by every target.

set(ORN_WARNINGS -Wall -Wextra)
if(ORN_WERROR)
  list(APPEND ORN_WARNINGS -Werror)
endif()

if(ORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Driver code follows firmware rules: no exceptions, no RTTI, no thread-safe
# static guards (one processor), no C++ runtime beyond what the pool helpers give.
set(ORN_FIRMWARE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-builtin-malloc)

# orn_driver_library(NAME SOURCES ... [DEPENDS ...])
# A static library of driver code, with the firmware flags.
function(orn_driver_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${ORN_WARNINGS} ${ORN_FIRMWARE_FLAGS})
  if(ARG_DEPENDS)
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORN_DRIVER_LIBRARIES ${NAME})
endfunction()

# orn_host_library(NAME SOURCES ... [DEPENDS ...])
# A static library of hosted code (sim/, tools/): all of C++.
function(orn_host_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${ORN_WARNINGS})
  if(ARG_DEPENDS)
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()
