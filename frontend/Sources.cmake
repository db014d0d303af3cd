# The graphical setup front end's top-level sources; each part keeps its own list.
set(ORN_FRONTEND_SOURCES
  HookTable.cpp
  # The setup entry the POST handshake calls.
  SetupEntry.cpp
)
