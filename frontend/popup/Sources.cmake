# The modal popups: list selection, message box, progress and edit box.
list(APPEND ORN_FRONTEND_SOURCES
  popup/ListPopup.cpp
  popup/MessageBox.cpp
  popup/ProgressPopup.cpp
  popup/EditBoxPopup.cpp
)
