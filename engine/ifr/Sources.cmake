# Form-set loading and the IFR parser.
list(APPEND ORN_ENGINE_SOURCES
  ifr/FormSetLoad.cpp
  ifr/IfrCheck.cpp
  ifr/IfrParse.cpp
  ifr/IfrQuestion.cpp
  ifr/IfrVarstore.cpp
  ifr/IfrFormTree.cpp
  ifr/IfrDefaults.cpp
)
