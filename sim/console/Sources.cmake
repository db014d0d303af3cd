# The hosted consoles: text output and input, the key-code and pointer
# protocols, console control, key scripts. Glyphs come from GNU Unifont
# (Debian "unifont"), read at run time.
list(APPEND ORN_SIM_SOURCES
  console/Console.cpp
  console/Glyphs.cpp
  console/Keys.cpp
  console/Mirror.cpp
  console/Pointer.cpp
  console/Script.cpp
  console/TextIn.cpp
  console/TextOut.cpp
  console/TextRender.cpp)
