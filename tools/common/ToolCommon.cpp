/*
 * Provides the shared steps of a command-line build tool. RunInputToOutput reads the arguments,
 * hands the input path to the caller's Build function and passes the returned bytes to
 * WriteFileAtomically, turning exceptions from either into an exit status. ParseGuidText and
 * ReadFileText stand apart from that path and report failure through their bool result instead.
 * The functions share no state.
 */
#include "tools/common/ToolCommon.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tools {

bool ParseGuidText(const std::string &Text, EFI_GUID *Guid) {
  static const int kGroups[5] = {8, 4, 4, 4, 12};
  // Checked first because the loop below indexes Text without testing its end: 32 digits and 4
  // dashes make exactly 36.
  if (Text.size() != 36) {
    return false;
  }
  uint8_t Bytes[16];
  size_t Pos = 0;
  int Count = 0;
  for (int G = 0; G < 5; G++) {
    if (G > 0 && Text[Pos++] != '-') {
      return false;
    }
    for (int I = 0; I < kGroups[G]; I += 2, Pos += 2) {
      int Value = 0;
      for (int K = 0; K < 2; K++) {
        char C = Text[Pos + K];
        int D = (C >= '0' && C <= '9')   ? C - '0'
                : (C >= 'a' && C <= 'f') ? C - 'a' + 10
                : (C >= 'A' && C <= 'F') ? C - 'A' + 10
                                         : -1;
        if (D < 0) {
          return false;
        }
        Value = Value * 16 + D;
      }
      Bytes[Count++] = (uint8_t)Value;
    }
  }
  // Text order is big-endian within the first three fields.
  Guid->Data1 =
      (uint32_t)Bytes[0] << 24 | (uint32_t)Bytes[1] << 16 | (uint32_t)Bytes[2] << 8 | Bytes[3];
  Guid->Data2 = (uint16_t)(Bytes[4] << 8 | Bytes[5]);
  Guid->Data3 = (uint16_t)(Bytes[6] << 8 | Bytes[7]);
  std::memcpy(Guid->Data4, Bytes + 8, 8);
  return true;
}

void WriteFileAtomically(const std::string &Path, const std::vector<uint8_t> &Bytes) {
  // The process id keeps two tools writing the same Path apart; staying in the same directory lets
  // the rename replace Path in one step.
  std::string Temp = Path + ".tmp." + std::to_string((long)getpid());
  FILE *Out = std::fopen(Temp.c_str(), "wb");
  if (Out == nullptr) {
    throw std::runtime_error(Path + ": cannot write: " + std::strerror(errno));
  }
  bool Ok = std::fwrite(Bytes.data(), 1, Bytes.size(), Out) == Bytes.size();
  // The call stands before "&& Ok" so that it runs even after an earlier failure; fclose below
  // must release the stream either way.
  Ok = std::fflush(Out) == 0 && Ok;
  Ok = fsync(fileno(Out)) == 0 && Ok;
  int Error = errno;
  Ok = std::fclose(Out) == 0 && Ok;
  if (!Ok || std::rename(Temp.c_str(), Path.c_str()) != 0) {
    Error = Ok ? errno : Error;
    std::remove(Temp.c_str());
    throw std::runtime_error(Path + ": cannot write: " + std::strerror(Error));
  }
}

bool ReadFileText(const std::string &Path, std::string *Text) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return false;
  }
  std::ostringstream S;
  // An empty file sets the fail bit on S, not on In, so it still gives an empty Text and true.
  S << In.rdbuf();
  *Text = S.str();
  return !In.bad();
}

int RunInputToOutput(int Argc, char **Argv, const char *Name, const char *Usage,
                     const char *InputHelp,
                     const std::function<std::vector<uint8_t>(const std::string &)> &Build) {
  auto ShowUsage = [&](FILE *To, int Status) {
    std::fputs(Usage, To);
    std::fputs(InputHelp, To);
    return Status;
  };
  std::string Input;
  std::string Output;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      return ShowUsage(stdout, 0);
    }
    // An -o with nothing after it falls to the error branch, as does a second input.
    if (Arg == "-o" && I + 1 < Argc) {
      Output = Argv[++I];
    } else if (!Arg.empty() && Arg[0] != '-' && Input.empty()) {
      Input = Arg;
    } else {
      std::fprintf(stderr, "%s: unexpected argument '%s'\n", Name, Arg.c_str());
      return ShowUsage(stderr, 2);
    }
  }
  if (Input.empty() || Output.empty()) {
    return ShowUsage(stderr, 2);
  }
  try {
    // Build finishes before the temporary file is opened, so its failure leaves Output untouched.
    WriteFileAtomically(Output, Build(Input));
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}

} // namespace tools
