# The engine's text screen, key reads, UI objects, controls, dialogs and page browser.
list(APPEND ORN_ENGINE_SOURCES
  # The engine's text screen and console output, and its key reads through
  # the firmware's key-code protocol.
  ui/TextScreen.cpp
  ui/TextScreenDraw.cpp
  ui/TextScreenPost.cpp
  ui/TextScreenHelpers.cpp
  ui/KeyCode.cpp
  # The engine's UI objects, key map and colours, its control classes, popups
  # and text-mode dialogs.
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
  # The password control and password encoding.
  ui/Password.cpp
  # The numeric, popup-select, ordered-list, date and time controls.
  ui/DateTime.cpp
  ui/ControlNumeric.cpp
  ui/ControlSelect.cpp
  ui/ControlOrdered.cpp
  ui/ControlDateTime.cpp
  # The submenu, tab-bar, text, action, reset and order controls, and the
  # text-mode page browser.
  ui/ControlSubmenu.cpp
  ui/ControlTab.cpp
  ui/ControlText.cpp
  ui/ControlAction.cpp
  ui/ControlOrder.cpp
  ui/Layout.cpp
  ui/PageBrowser.cpp
  ui/TextApp.cpp
)
