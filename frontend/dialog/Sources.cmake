# The dialog page, its kinds, the hot keys and the commands.
list(APPEND ORN_FRONTEND_SOURCES
  dialog/DialogPage.cpp
  dialog/DialogKinds.cpp
  dialog/Commands.cpp
)
