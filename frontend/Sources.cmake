# The front end's sources, part by part, as paths under frontend/.
set(ORN_FRONTEND_SOURCES
  HookTable.cpp
  # The setup entry the POST handshake and SendForm call.
  SetupEntry.cpp
  # The front end's hook rows, until the front end is written.
  MakerHooks.cpp
)
foreach(PART nodes factory page shell dialog popup)
  include(${CMAKE_CURRENT_LIST_DIR}/${PART}/Sources.cmake)
endforeach()
