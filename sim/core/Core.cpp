// The system table and the boot services table, the log, and how a boot ends.
#include "sim/core/SimCore.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/core/CoreInternal.h"

namespace sim {

namespace {

// Hosted UEFI code reaches the simulated firmware through two tables that are filled and reset
// here, beside the log and the text, file and parsing helpers. CoreInit resets memory, events, the
// protocol database and images, then builds the boot services table and the system table that
// points to it. Both carry a checksum, so later changes to a table have to be followed by a new
// one. A boot ends by an exception: EndBoot logs the reason and throws, which unwinds the stack to
// whoever catches BootEnded.
EFI_SYSTEM_TABLE mSystemTable;
EFI_BOOT_SERVICES mBootServices;
// The system table points straight into this buffer, so the string must not be changed while the
// table is in use.
std::u16string mVendor = u"orn-setup hosted UEFI";
bool mInitialised = false;

std::vector<std::string> mLogLines;
// Ordered by id, so sinks are called in the order they were added.
std::map<int, LogSink> mLogSinks;
int mNextSinkId = 1;

void UpdateCrc(EFI_TABLE_HEADER *Hdr) {
  // The field lies inside the bytes being summed, so it has to be zero during the calculation;
  // otherwise the old checksum would alter the new one.
  Hdr->CRC32 = 0;
  Hdr->CRC32 = Crc32(Hdr, Hdr->HeaderSize);
}

void BuildBootServices() {
  EFI_BOOT_SERVICES &Bs = mBootServices;
  // Any service not assigned below stays a null pointer.
  std::memset(&Bs, 0, sizeof(Bs));
  Bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Bs.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  Bs.Hdr.HeaderSize = sizeof(Bs);
  Bs.RaiseTPL = CoreRaiseTpl;
  Bs.RestoreTPL = CoreRestoreTpl;
  Bs.AllocatePages = CoreAllocatePages;
  Bs.FreePages = CoreFreePages;
  Bs.GetMemoryMap = CoreGetMemoryMap;
  Bs.AllocatePool = CoreAllocatePool;
  Bs.FreePool = CoreFreePool;
  Bs.CreateEvent = CoreCreateEvent;
  Bs.SetTimer = CoreSetTimer;
  Bs.WaitForEvent = CoreWaitForEvent;
  Bs.SignalEvent = CoreSignalEvent;
  Bs.CloseEvent = CoreCloseEvent;
  Bs.CheckEvent = CoreCheckEvent;
  Bs.InstallProtocolInterface = CoreInstallProtocolInterface;
  Bs.ReinstallProtocolInterface = CoreReinstallProtocolInterface;
  Bs.UninstallProtocolInterface = CoreUninstallProtocolInterface;
  Bs.HandleProtocol = CoreHandleProtocol;
  Bs.RegisterProtocolNotify = CoreRegisterProtocolNotify;
  Bs.LocateHandle = CoreLocateHandle;
  Bs.LocateDevicePath = CoreLocateDevicePath;
  Bs.InstallConfigurationTable = CoreInstallConfigurationTable;
  Bs.LoadImage = CoreLoadImage;
  Bs.StartImage = CoreStartImage;
  Bs.Exit = CoreExit;
  Bs.UnloadImage = CoreUnloadImage;
  Bs.ExitBootServices = CoreExitBootServices;
  Bs.GetNextMonotonicCount = CoreGetNextMonotonicCount;
  Bs.Stall = CoreStall;
  Bs.SetWatchdogTimer = CoreSetWatchdogTimer;
  Bs.ConnectController = CoreConnectController;
  Bs.DisconnectController = CoreDisconnectController;
  Bs.OpenProtocol = CoreOpenProtocol;
  Bs.CloseProtocol = CoreCloseProtocol;
  Bs.OpenProtocolInformation = CoreOpenProtocolInformation;
  Bs.ProtocolsPerHandle = CoreProtocolsPerHandle;
  Bs.LocateHandleBuffer = CoreLocateHandleBuffer;
  Bs.LocateProtocol = CoreLocateProtocol;
  Bs.InstallMultipleProtocolInterfaces = CoreInstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces = CoreUninstallMultipleProtocolInterfaces;
  Bs.CalculateCrc32 = CoreCalculateCrc32;
  Bs.CopyMem = CoreCopyMem;
  Bs.SetMem = CoreSetMem;
  Bs.CreateEventEx = CoreCreateEventEx;
  // Last, because the checksum covers the function pointers too.
  UpdateCrc(&Bs.Hdr);
}

} // namespace

// Can be called again without a shutdown in between; it does that itself. Log sinks are kept, so
// they also hear the next run.
void CoreInit(const CoreOptions &Options) {
  if (mInitialised) {
    CoreShutdown();
  }
  // Cleared here and not in CoreShutdown, so the log of a finished run can be read until the next
  // one starts.
  mLogLines.clear();
  MemoryReset();
  EventsReset(Options.RealClock);
  ProtocolDbReset();
  ImagesReset();
  BuildBootServices();

  std::memset(&mSystemTable, 0, sizeof(mSystemTable));
  mSystemTable.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  mSystemTable.Hdr.HeaderSize = sizeof(mSystemTable);
  mSystemTable.FirmwareVendor = mVendor.data();
  mSystemTable.FirmwareRevision = 0x00010000;
  mSystemTable.BootServices = &mBootServices;
  mInitialised = true;
  MiscReset(Options.BootMode);
  UpdateCrc(&mSystemTable.Hdr);
}

// A second call does nothing. The system table is zeroed, while the boot services table keeps its
// entries.
void CoreShutdown() {
  if (!mInitialised) {
    return;
  }
  ImagesReset();
  ProtocolDbReset();
  EventsReset(false);
  MiscReset(BOOT_WITH_FULL_CONFIGURATION);
  MemoryReset();
  std::memset(&mSystemTable, 0, sizeof(mSystemTable));
  mInitialised = false;
}

EFI_SYSTEM_TABLE *SystemTable() {
  return &mSystemTable;
}
EFI_BOOT_SERVICES *BootServices() {
  return &mBootServices;
}

void SetRuntimeServices(EFI_RUNTIME_SERVICES *Runtime) {
  mSystemTable.RuntimeServices = Runtime;
  UpdateCrc(&mSystemTable.Hdr);
}

// For code that has changed fields through SystemTable() directly; SetRuntimeServices already does
// this itself.
void UpdateSystemTableCrc() {
  UpdateCrc(&mSystemTable.Hdr);
}

// Does not return. Kind is used as an index into Names, so the two must keep the same order: value
// 1 is logged as "reset".
void EndBoot(BootEnded::Kind What, const std::string &Detail, EFI_RESET_TYPE ResetType) {
  static const char *const Names[] = {"booted", "reset", "halted", "time limit"};
  Log("boot",
      std::string("boot ends: ") + Names[What] + (Detail.empty() ? "" : " (" + Detail + ")"));
  throw BootEnded{What, Detail, ResetType};
}

void Log(const std::string &Category, const std::string &Line) {
  // Stored before the sinks run, so a sink that reads LogLines finds the line there.
  mLogLines.push_back(Category + ": " + Line);
  // Copy: a sink may add or remove sinks.
  std::map<int, LogSink> Sinks = mLogSinks;
  // Since this walks the copy, a sink removed by an earlier one still gets the current line, and
  // one just added waits for the next.
  for (auto &Entry : Sinks) {
    Entry.second(Category, Line);
  }
}

int AddLogSink(LogSink Sink) {
  // Ids are not reused after removal, so an old id cannot remove somebody else's sink.
  int Id = mNextSinkId++;
  mLogSinks[Id] = std::move(Sink);
  return Id;
}

void RemoveLogSink(int Id) {
  mLogSinks.erase(Id);
}

const std::vector<std::string> &LogLines() {
  return mLogLines;
}

std::string Utf16ToUtf8(const std::u16string &S) {
  std::string Out;
  for (size_t I = 0; I < S.size(); I++) {
    uint32_t C = S[I];
    // A high surrogate counts as half of a pair only if a low one follows; alone it is encoded as
    // three bytes like any other unit.
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F
      // 98 80.
      C = 0x10000 + ((C - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      I++;
    }
    if (C < 0x80) {
      Out += (char)C;
    } else if (C < 0x800) {
      Out += (char)(0xC0 | (C >> 6));
      Out += (char)(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += (char)(0xE0 | (C >> 12));
      Out += (char)(0x80 | ((C >> 6) & 0x3F));
      Out += (char)(0x80 | (C & 0x3F));
    } else {
      Out += (char)(0xF0 | (C >> 18));
      Out += (char)(0x80 | ((C >> 12) & 0x3F));
      Out += (char)(0x80 | ((C >> 6) & 0x3F));
      Out += (char)(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::string Utf16ToUtf8(const CHAR16 *S, size_t MaxChars) {
  if (S == nullptr) {
    return "(null)";
  }
  std::u16string Text;
  // The limit is tested before the character is read, so a buffer without a terminator is fine if
  // MaxChars is its length.
  for (size_t I = 0; I < MaxChars && S[I] != 0; I++) {
    Text += S[I];
  }
  return Utf16ToUtf8(Text);
}

std::u16string Utf8ToUtf16(const std::string &S) {
  std::u16string Out;
  for (size_t I = 0; I < S.size();) {
    uint8_t B = (uint8_t)S[I];
    uint32_t C = B;
    size_t Extra = 0;
    // The first byte tells how many bytes follow and which of its own bits count. A stray byte
    // from 0x80 to 0xBF matches no case and becomes a unit of the same value.
    if (B >= 0xF0) {
      C = B & 0x07;
      Extra = 3;
    } else if (B >= 0xE0) {
      C = B & 0x0F;
      Extra = 2;
    } else if (B >= 0xC0) {
      C = B & 0x1F;
      Extra = 1;
    }
    I++;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. If the text
    // ends early, the bits gathered so far are used.
    for (size_t K = 0; K < Extra && I < S.size(); K++, I++) {
      C = (C << 6) | ((uint8_t)S[I] & 0x3F);
    }
    if (C >= 0x10000) {
      C -= 0x10000;
      Out += (char16_t)(0xD800 + (C >> 10));
      Out += (char16_t)(0xDC00 + (C & 0x3FF));
    } else {
      Out += (char16_t)C;
    }
  }
  return Out;
}

std::string StatusText(EFI_STATUS Status) {
  const char *Name = EfiStatusName(Status);
  if (Name != nullptr) {
    return Name;
  }
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "Status 0x%llx", (unsigned long long)Status);
  return Buffer;
}

// Binary mode keeps carriage returns as they are in the file. If it cannot be opened, Text is left
// unchanged.
bool ReadTextFile(const std::string &Path, std::string *Text) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return false;
  }
  std::stringstream Whole;
  Whole << In.rdbuf();
  *Text = Whole.str();
  return true;
}

bool ReadBinaryFile(const std::string &Path, std::vector<uint8_t> *Bytes) {
  // Opened at the end, so that tellg gives the size and the buffer is allocated once.
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  if (!In) {
    return false;
  }
  std::streamoff Size = In.tellg();
  if (Size < 0) {
    return false;
  }
  Bytes->resize((size_t)Size);
  In.seekg(0);
  // An empty file counts as read. If fewer bytes arrive the result is false, though Bytes has
  // already been resized.
  return In.read(reinterpret_cast<char *>(Bytes->data()), Size) || Size == 0;
}

bool ParseDuration(const std::string &Text, uint64_t *Units100ns) {
  constexpr uint64_t k100nsPerMs = 10000;
  size_t Digits = 0;
  while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9') {
    Digits++;
  }
  // A number is required, and the limit of 12 digits keeps std::stoull within its range.
  if (Digits == 0 || Digits > 12) {
    return false;
  }
  uint64_t Value = std::stoull(Text.substr(0, Digits));
  std::string Unit = Text.substr(Digits);
  uint64_t Scale;
  // A bare number means milliseconds: "250" gives 2500000 units of 100 ns, the same as "250ms",
  // while "5s" gives 50000000.
  if (Unit.empty() || Unit == "ms") {
    Scale = k100nsPerMs;
  } else if (Unit == "s") {
    Scale = 1000 * k100nsPerMs;
  } else if (Unit == "us") {
    Scale = 10;
  } else if (Unit == "m") {
    Scale = 60000 * k100nsPerMs;
  } else {
    return false;
  }
  *Units100ns = Value * Scale;
  return true;
}

// Take gets the line untrimmed, with leading blanks and a carriage return if there is one. A
// refusal is logged with the reason from Why, and the remaining lines are still processed.
void ForEachSettingLine(
    const std::string &Text, const std::string &Category,
    const std::function<bool(const std::string &Line, std::string *Why)> &Take) {
  std::istringstream In(Text);
  std::string Raw;
  // Number also advances over blank lines and comments, so the logged number matches the line in
  // the text.
  for (int Number = 1; std::getline(In, Raw); Number++) {
    size_t First = Raw.find_first_not_of(" \t\r");
    if (First == std::string::npos || Raw[First] == '#') {
      continue;
    }
    std::string Why;
    if (!Take(Raw, &Why)) {
      Log(Category, "line " + std::to_string(Number) + ": " + Why + "; line ignored");
    }
  }
}

} // namespace sim
