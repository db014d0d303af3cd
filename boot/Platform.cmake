# Driver health and the platform hook implementations.
list(APPEND ORN_BOOT_SOURCES
  PlatformHooks.cpp
  PlatformHooksLegacy.cpp
  PlatformHooksSecurity.cpp
  DriverHealth.cpp
)
