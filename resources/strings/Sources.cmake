# The sources of the driver's one string package list, in the order strc
# reads them: OrnSetup.str declares the languages.
set(ORN_SETUP_STRING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/OrnSetup.str
  ${CMAKE_CURRENT_LIST_DIR}/FrontEnd.str
)
