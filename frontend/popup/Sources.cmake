# The modal popups: list selection, message box, progress and edit box; and
# setup's own: the password dialog, the date and time and the language popups.
list(APPEND ORN_FRONTEND_SOURCES
  popup/ListPopup.cpp
  popup/MessageBox.cpp
  popup/ProgressPopup.cpp
  popup/EditBoxPopup.cpp
  popup/PasswordDialog.cpp
  popup/DateTimePopup.cpp
  popup/LanguagePopup.cpp
)
