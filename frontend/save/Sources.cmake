# The save and reset: the change list, the values at setup's entry, BiosEventLog.
list(APPEND ORN_FRONTEND_SOURCES
  save/ChangeList.cpp
  save/EventLog.cpp
)
