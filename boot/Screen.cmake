# POST hot keys and key polling, the POST screen, logo and boot graphics table.
list(APPEND ORN_BOOT_SOURCES
  PostHotkeys.cpp
  PostScreen.cpp
  PostGfx.cpp
  Bgrt.cpp
)
