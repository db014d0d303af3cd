# The boot manager.
list(APPEND ORN_BOOT_SOURCES
  # Boot and driver options, the boot launcher and the legacy device order.
  bootmgr/BootOptions.cpp
  bootmgr/BootOptionsPort.cpp
  bootmgr/BootLaunch.cpp
  bootmgr/BootLaunchHotkeys.cpp
  bootmgr/LegacyOrder.cpp
  # The boot menus, the special setup actions and driver health.
  bootmgr/BootMenu.cpp
  bootmgr/SetupActions.cpp
  bootmgr/DriverHealth.cpp
)
