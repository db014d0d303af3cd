# The boot side's sources, part by part, as paths under boot/. The library and
# the fuzz targets both take their list from here.
set(ORN_BOOT_SOURCES
  # The hook points whose defaults belong to the boot flow, the platform hook
  # implementations and the platform's language list.
  BootHooks.cpp
  PlatformHooks.cpp
  PlatformHooksLegacy.cpp
  PlatformHooksSecurity.cpp
  LanguageList.cpp
)
foreach(PART post bootmgr security image)
  include(${CMAKE_CURRENT_LIST_DIR}/${PART}/Sources.cmake)
endforeach()
