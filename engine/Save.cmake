# Defaults, save and discard.
list(APPEND ORN_ENGINE_SOURCES
  Defaults.cpp
  Nvar.cpp
  Save.cpp
  SaveJournal.cpp
  SavePage.cpp
)
