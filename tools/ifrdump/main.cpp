/** @file
  ifrdump [--summary] FILE: lists an HII package list or forms package (or,
  with --summary, prints "forms=N questions=M varstores=K"); exits 1 with
  "offset 0x...: message" on malformed input.
**/
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/ifrdump/IfrDump.h"

int main(int Argc, char **Argv) {
  bool Summary = Argc == 3 && std::string(Argv[1]) == "--summary";
  if (Argc != 2 && !Summary) {
    std::cerr << "usage: ifrdump [--summary] FILE\n";
    return 2;
  }
  const char *Path = Argv[Argc - 1];
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::cerr << "ifrdump: cannot read " << Path << "\n";
    return 1;
  }
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Out, Error;
  bool Ok =
      Summary ? ifrdump::SummarizeHii(Data, &Out, &Error) : ifrdump::DumpHii(Data, &Out, &Error);
  std::cout << Out;
  if (!Ok) {
    std::cout.flush();
    std::cerr << Path << ": " << Error << "\n";
    return 1;
  }
  return 0;
}
