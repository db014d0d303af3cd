# Boot and driver options, the boot launcher and the legacy device order.
list(APPEND ORN_BOOT_SOURCES
  BootOptions.cpp
  BootOptionsPort.cpp
  BootLaunch.cpp
  BootLaunchHotkeys.cpp
  LegacyOrder.cpp
)
