# Form-set loading and the IFR parser.
list(APPEND ORN_ENGINE_SOURCES
  FormSetLoad.cpp
)
