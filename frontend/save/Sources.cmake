# The save and reset: the change list, the values at setup's entry, BiosEventLog.
list(APPEND ORN_FRONTEND_SOURCES
  save/ChangeList.cpp
  save/EventLog.cpp
  # Ok of "Save & reset": save first, then the log and the layout.
  save/SaveReset.cpp
  # The Save & reset and Last modified pages.
  save/SaveResetPage.cpp
)
