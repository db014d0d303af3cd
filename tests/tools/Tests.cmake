# Each tool keeps its own test list.
foreach(TOOL strc vfrc ifrdump fvbuild setupdata nvar)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tools/${TOOL}.cmake)
endforeach()
