# The post-manager protocol, the POST handshake, the sign-on and the boot flows.
list(APPEND ORN_BOOT_SOURCES
  PostManager.cpp
  PostDialogScreen.cpp
  PostHandshake.cpp
  PostSignOn.cpp
  BootFlow.cpp
)
