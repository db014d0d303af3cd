// Everything the link check must refuse in driver code, in one object: global
// new and delete, malloc and free, std:: library calls and a throw. It is built
// as orn_linkcheck_fixture, never as part of the driver.
#include <cstdlib>
#include <stdexcept>
#include <string>

struct LINKCHECK_NODE {
  int Value;
};

int LinkCheckFixtureHeap(int Value) {
  LINKCHECK_NODE *Node = new LINKCHECK_NODE{Value};
  int *Block = static_cast<int *>(malloc(sizeof(int)));
  int Result = Node->Value;
  if (Block != nullptr) {
    *Block = Result;
    Result = *Block;
    free(Block);
  }
  delete Node;
  return Result;
}

unsigned long LinkCheckFixtureString(const char *Text) {
  std::string Copy(Text);
  Copy += "-checked";
  return Copy.size();
}

int LinkCheckFixtureThrow(int Value) {
  if (Value < 0) {
    throw std::out_of_range("negative");
  }
  return Value;
}
