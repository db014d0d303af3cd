# The POST side: its protocol, handshake, screens and hot keys.
list(APPEND ORN_BOOT_SOURCES
  # The post-manager protocol, the POST handshake, the sign-on and the boot flows.
  post/PostManager.cpp
  post/PostDialogScreen.cpp
  post/PostHandshake.cpp
  post/PostSignOn.cpp
  post/BootFlow.cpp
  # POST hot keys and key polling, the POST screen, logo and boot graphics
  # table, and the hand-over to another driver's POST UI.
  post/PostHotkeys.cpp
  post/PostScreen.cpp
  post/PostGfx.cpp
  post/Bgrt.cpp
  post/PostUiOverride.cpp
)
