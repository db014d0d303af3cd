# Form-set loading and the IFR parser.
list(APPEND ORN_ENGINE_SOURCES
  FormSetLoad.cpp
  IfrCheck.cpp
  IfrParse.cpp
  IfrQuestion.cpp
  IfrVarstore.cpp
  IfrFormTree.cpp
  IfrDefaults.cpp
)
