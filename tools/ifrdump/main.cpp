/** @file
  ifrdump FILE: lists an HII package list or forms package; exits 1 with
  "offset 0x...: message" on malformed input.
**/
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/ifrdump/IfrDump.h"

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::cerr << "usage: ifrdump FILE\n";
    return 2;
  }
  std::ifstream In(Argv[1], std::ios::binary);
  if (!In) {
    std::cerr << "ifrdump: cannot read " << Argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Out, Error;
  bool Ok = ifrdump::DumpHii(Data, &Out, &Error);
  std::cout << Out;
  if (!Ok) {
    std::cout.flush();
    std::cerr << Argv[1] << ": " << Error << "\n";
    return 1;
  }
  return 0;
}
