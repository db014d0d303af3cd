#The boot menus and the special setup actions.
list(APPEND ORN_BOOT_SOURCES BootMenu.cpp SetupActions.cpp)
