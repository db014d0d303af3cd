# The post-manager protocol, the POST handshake and the boot flows.
list(APPEND ORN_BOOT_SOURCES
  PostManager.cpp
  BootFlow.cpp
)
