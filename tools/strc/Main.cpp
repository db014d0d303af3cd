// strc: the string compiler's program; everything it does is in orn_strc.
#include <iostream>

#include "tools/strc/Strc.h"

int main(int Argc, char **Argv) {
  return strc::RunStrc(std::vector<std::string>(Argv + 1, Argv + Argc), std::cerr);
}
