# Setup data and the tables built from it.
list(APPEND ORN_ENGINE_SOURCES
  setupdata/SetupData.cpp
  setupdata/Tables.cpp
  setupdata/SetupDataSettings.cpp
  setupdata/TablesBuild.cpp
)
