# Graphics Output over an in-memory frame buffer, PNG screenshots (libpng)
# and the window (SDL2, when its development files are installed).
find_package(PNG REQUIRED)
list(APPEND ORN_SIM_SOURCES gop/Gop.cpp gop/Png.cpp gop/Window.cpp)
list(APPEND ORN_SIM_LIBRARIES PNG::PNG)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ORN_SDL2 QUIET IMPORTED_TARGET sdl2)
endif()
if(ORN_SDL2_FOUND)
  # Its headers only: the window opens the library when it is asked for.
  list(APPEND ORN_SIM_INCLUDES ${ORN_SDL2_INCLUDE_DIRS})
  list(APPEND ORN_SIM_LIBRARIES ${CMAKE_DL_LIBS})
  set_source_files_properties(gop/Window.cpp PROPERTIES COMPILE_DEFINITIONS ORN_HAVE_SDL2=1)
else()
  message(STATUS "SDL2 not found: orn-board runs headless only")
endif()
