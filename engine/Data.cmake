# setup data and tables
list(APPEND ORN_ENGINE_SOURCES
  SetupData.cpp
  Tables.cpp
  SetupDataSettings.cpp
  TablesBuild.cpp
)
# variable cache and varstores
list(APPEND ORN_ENGINE_SOURCES
  VariableCache.cpp
  VariableCacheOrder.cpp
  Varstore.cpp
  VarstoreIfr.cpp
  VarstoreQuestion.cpp
)
