# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P EmbedBytes.cmake
# Writes a C++ source that holds INPUT's bytes as sim::SYMBOL and
# sim::SYMBOL##Size, so the board carries what the build tools made.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" DIGITS)
math(EXPR SIZE "${DIGITS} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " BYTES "${BYTES}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT} by EmbedBytes.cmake; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace sim {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const size_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n  ${BYTES}\n};\n"
  "const size_t ${SYMBOL}Size = ${SIZE};\n"
  "} // namespace sim\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
