# The engine's UI objects, key map and colours, its control classes, popups
# and text-mode dialogs.
list(APPEND ORN_ENGINE_SOURCES
  ui/KeyMap.cpp
  ui/UiObject.cpp
  ui/ActionSource.cpp
  ui/ControlBase.cpp
  ui/ControlString.cpp
  ui/Popup.cpp
  ui/PopupMessageBox.cpp
  ui/PopupList.cpp
  ui/Dialogs.cpp
  ui/DialogMenu.cpp
  ui/DialogTextBox.cpp
)
