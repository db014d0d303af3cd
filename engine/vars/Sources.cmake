# The variable cache and varstores; defaults, save and discard.
list(APPEND ORN_ENGINE_SOURCES
  vars/VariableCache.cpp
  vars/VariableCacheOrder.cpp
  vars/Varstore.cpp
  vars/VarstoreIfr.cpp
  vars/VarstoreQuestion.cpp
  vars/Defaults.cpp
  vars/Nvar.cpp
  vars/Save.cpp
  vars/SaveJournal.cpp
  vars/SavePage.cpp
)
