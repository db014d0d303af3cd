# The submenu, tab-bar, text, action, reset and order controls, and the
# text-mode page browser.
list(APPEND ORN_ENGINE_SOURCES
  ui/ControlSubmenu.cpp
  ui/ControlTab.cpp
  ui/ControlText.cpp
  ui/ControlAction.cpp
  ui/ControlOrder.cpp
  ui/Layout.cpp
  ui/PageBrowser.cpp
  ui/TextApp.cpp
)
