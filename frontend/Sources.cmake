# The front end's sources, part by part, as paths under frontend/.
set(ORN_FRONTEND_SOURCES
  HookTable.cpp
  # The setup entry the POST handshake and SendForm call.
  SetupEntry.cpp
)
# The page trees, the widget factory, the page switch and display values; the
# shell, the dialog page and the popups; the board information, fan control,
# the maker's hook rows, the setup services and the engine bridge; engine
# pages as node trees and the Advanced Mode page that shows them; the boot
# pages, the start page and the save with its change list; the ZO Mode and
# R-Fan Control pages; file access on the volumes, the flash utility and the
# screen capture; the on-screen keyboard bridge and the O.C. profile tool.
foreach(PART nodes factory page values shell dialog popup board fan hooks services bridge mirror
             advanced bootpages start save zo rfan usb flash capture
             pinboard osk ocprofile netpages)
  include(${CMAKE_CURRENT_LIST_DIR}/${PART}/Sources.cmake)
endforeach()
