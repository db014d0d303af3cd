// The flash-update service of the board and of update images; see FlashDriver.h.
#include "sim/board/FlashDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <string_view>
#include <utility>

#include "platform/uefi/Protocol/FlashUpdate.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// Serves flash-update protocol instances that check an image and write it to a simulated flash,
// kept in memory and, when a path is set, in a host file. InstallFlashService creates the board's
// own instance and registers the entry through which driver images start further ones. A protocol
// call carries no instance, so a per-slot entry point leads it to the shared Validate or Flash,
// which read the image's tag and publish the result through the instance's information record.
// Slots, instances, flash and log are globals that InstallFlashService resets.
constexpr char kDriverEntry[] = "flash-driver";
constexpr char kTagStart[] = "$ORNFLASH$\n";
constexpr char kTagEnd[] = "$END$";
// A tag record is small; a longer one is not a tag.
constexpr size_t kMaxTagBytes = 1024;

/// One installed instance: the protocol first, so that a FLASH_UPDATE_PROTOCOL
/// pointer is the instance's own address.
struct FLASH_INSTANCE {
  FLASH_UPDATE_PROTOCOL Protocol;
  uint8_t Info[FLASH_INFO_SIZE];
  FlashDriverParams Params;
  // What the information record points to.
  std::string Model, Version1, Version2, Date, Reason;
  // The information record holds the addresses of these two fields, so a caller sees the counter
  // move while a flash runs.
  uint32_t Option = 0;
  uint32_t Counter = 0;
};

// A list, because the slots, mRunning, the installed protocols and the information records all
// hold addresses into its elements, which must not move when others are added or removed.
std::list<FLASH_INSTANCE> mInstances;
// The operations get no This: each instance gets its own pair of entry
// points, one slot of a small table.
constexpr size_t kSlots = 8;
// Null marks a free slot.
FLASH_INSTANCE *mSlots[kSlots];
// The instance InstallFlashService put in place; DriverUnload spares it. It stays set after the
// protocol is uninstalled, so whether it is installed has to be asked of InstalledOn.
FLASH_INSTANCE *mRunning = nullptr;
std::string mFlashFile;
std::vector<uint8_t> mFlash;
std::vector<std::string> mLog;

/// Kept for tests and written to the board's log.
void Note(const std::string &Line) {
  mLog.push_back(Line);
  Log("flash", Line);
}

// Splits at the first '=' of each line, so "a=b=c" gives "a" the value "b=c". Lines without '='
// are skipped, a repeated key keeps its last value, and the last line needs no newline.
std::map<std::string, std::string> ParseLines(const std::string &Text) {
  std::map<std::string, std::string> Fields;
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    std::string Line = Text.substr(At, End == std::string::npos ? std::string::npos : End - At);
    size_t Eq = Line.find('=');
    if (Eq != std::string::npos) {
      Fields[Line.substr(0, Eq)] = Line.substr(Eq + 1);
    }
    if (End == std::string::npos) {
      break;
    }
    At = End + 1;
  }
  return Fields;
}

/// The handle the instance's protocol is installed on now; NULL when none.
EFI_HANDLE InstalledOn(const FLASH_INSTANCE *Instance) {
  // The handle database is asked each time rather than a stored handle, so an uninstall done
  // elsewhere is noticed. The interface address tells this instance from others under the same
  // GUID.
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  EFI_HANDLE Found = nullptr;
  if (EFI_ERROR(BootServices()->LocateHandleBuffer(ByProtocol, &gFlashUpdateProtocolGuid, nullptr,
                                                   &Count, &Handles))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(BootServices()->HandleProtocol(Handles[Index], &gFlashUpdateProtocolGuid,
                                                  &Interface)) &&
        Interface == &Instance->Protocol) {
      Found = Handles[Index];
    }
  }
  // LocateHandleBuffer allocates the array and leaves it to the caller to free.
  BootServices()->FreePool(Handles);
  return Found;
}

/// The image's tag fields; false when the image holds no tag record.
bool ReadTag(const VOID *Image, std::map<std::string, std::string> *Fields, size_t *Extent) {
  size_t Bytes = MemoryBytesFrom(Image);
  *Extent = Bytes;
  if (Bytes == 0) {
    return false;
  }
  const char *Data = static_cast<const char *>(Image);
  std::string_view View(Data, Bytes);
  size_t Start = View.find(kTagStart);
  if (Start == std::string_view::npos) {
    return false;
  }
  // sizeof counts the terminating zero, so one is taken off: the start mark is 11 characters.
  std::string_view Rest = View.substr(Start + sizeof(kTagStart) - 1);
  // The whole end mark must lie within the 1024 bytes after the start mark, which leaves at most
  // 1019 for the fields.
  size_t End = Rest.substr(0, std::min(Rest.size(), kMaxTagBytes)).find(kTagEnd);
  if (End == std::string_view::npos) {
    return false;
  }
  *Fields = ParseLines(std::string(Rest.substr(0, End)));
  return true;
}

// Copies the pointer's bytes, since the record is a plain byte array and the offset need not be
// aligned for a pointer.
void StorePointer(FLASH_INSTANCE *Instance, size_t Offset, const void *Pointer) {
  std::memcpy(Instance->Info + Offset, &Pointer, sizeof(Pointer));
}

/// The text pointers follow the strings, which move when they change.
void RefreshPointers(FLASH_INSTANCE *Instance) {
  StorePointer(Instance, FLASH_INFO_VERSION1_OFFSET, Instance->Version1.c_str());
  StorePointer(Instance, FLASH_INFO_VERSION2_OFFSET, Instance->Version2.c_str());
  StorePointer(Instance, FLASH_INFO_DATE_OFFSET, Instance->Date.c_str());
  StorePointer(Instance, FLASH_INFO_MODEL_OFFSET, Instance->Model.c_str());
  StorePointer(Instance, FLASH_INFO_REASON_OFFSET, Instance->Reason.c_str());
}

/// Checks the image against the instance's board and takes its information.
bool Accepts(FLASH_INSTANCE *Instance, const VOID *Image, size_t *Extent) {
  std::map<std::string, std::string> Fields;
  // On refusal the instance keeps the texts and counter it had; only Extent may have changed. A
  // tag without a board line compares as an empty name.
  if (!ReadTag(Image, &Fields, Extent) || Fields["board"] != Instance->Params.BoardTag) {
    return false;
  }
  Instance->Model = Fields["model"];
  Instance->Version1 = Fields["version1"];
  Instance->Version2 = Fields["version2"];
  Instance->Date = Fields["date"];
  Instance->Counter = Instance->Params.Steps;
  RefreshPointers(Instance);
  return true;
}

UINTN Validate(FLASH_INSTANCE *Instance, VOID *Image, FLASH_PROGRESS_CALLBACK Progress) {
  if (Instance == nullptr || Image == nullptr) {
    return 1;
  }
  if (Progress != nullptr) {
    Progress();
  }
  size_t Extent = 0;
  // The scripted failure is tested first, so the image is then not read and the information record
  // stays as it was.
  bool Ok = Instance->Params.Failure != "validate" && Accepts(Instance, Image, &Extent);
  Note(std::string("validate ") + (Instance == mRunning ? "running" : "image") +
       (Ok ? " accepted" : " refused") + " option=" + std::to_string(Instance->Option));
  return Ok ? 0 : 1;
}

UINTN Flash(FLASH_INSTANCE *Instance, VOID *Image, FLASH_PROGRESS_CALLBACK Progress) {
  if (Instance == nullptr || Image == nullptr) {
    return 1;
  }
  size_t Extent = 0;
  // The image is checked again here, so a flash does not depend on an earlier Validate call, nor
  // on the "validate" failure setting.
  if (!Accepts(Instance, Image, &Extent)) {
    Instance->Reason = "The image is not for this board.";
    RefreshPointers(Instance);
    Note("flash refused");
    return 1;
  }
  // The counter was set to its start when the image was accepted.
  for (uint32_t Step = 0; Step < Instance->Params.Steps; Step++) {
    if (Instance->Counter > 0) {
      Instance->Counter--;
    }
    if (Progress != nullptr) {
      Progress();
    }
    // Fails about halfway: with 8 steps, Step 4 is the first where 4 * 2 >= 8, after five progress
    // calls and with the counter at 3. The flash contents are still untouched then.
    if (Instance->Params.Failure == "flash" && Step * 2 >= Instance->Params.Steps) {
      Instance->Reason = Instance->Params.Reason;
      RefreshPointers(Instance);
      Note("flash failed: " + Instance->Reason);
      return 1;
    }
  }
  const uint8_t *Bytes = static_cast<const uint8_t *>(Image);
  // Everything from the image's address to the end of its memory is written, not just the tag
  // record.
  mFlash.assign(Bytes, Bytes + Extent);
  if (!mFlashFile.empty()) {
    std::ofstream Out(mFlashFile, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(mFlash.data()), (std::streamsize)mFlash.size());
  }
  Note("flash wrote " + std::to_string(Extent) +
       " bytes option=" + std::to_string(Instance->Option));
  return 0;
}

// Each instantiation has its slot number built in and looks the slot up at call time, so a call
// through an emptied slot passes null and returns 1.
template <size_t N>
UINTN EFIAPI SlotValidate(VOID *Image, FLASH_PROGRESS_CALLBACK Progress, UINTN) {
  return Validate(mSlots[N], Image, Progress);
}

template <size_t N> UINTN EFIAPI SlotFlash(VOID *Image, FLASH_PROGRESS_CALLBACK Progress, UINTN) {
  return Flash(mSlots[N], Image, Progress);
}

// Flash comes first in each pair and Validate second; NewInstance relies on that order.
template <size_t... N> constexpr auto MakeSlotTable(std::index_sequence<N...>) {
  return std::array<std::pair<FLASH_UPDATE_OPERATION, FLASH_UPDATE_OPERATION>, sizeof...(N)>{
      std::make_pair(&SlotFlash<N>, &SlotValidate<N>)...};
}
const auto mSlotOperations = MakeSlotTable(std::make_index_sequence<kSlots>());

/// A new instance in a free slot; NULL when every slot is taken.
FLASH_INSTANCE *NewInstance(const FlashDriverParams &Params) {
  size_t Slot = 0;
  while (Slot < kSlots && mSlots[Slot] != nullptr) {
    Slot++;
  }
  if (Slot == kSlots) {
    return nullptr;
  }
  mInstances.emplace_back();
  FLASH_INSTANCE *Instance = &mInstances.back();
  mSlots[Slot] = Instance;
  Instance->Params = Params;
  Instance->Protocol.Revision = 1;
  Instance->Protocol.Info = Instance->Info;
  Instance->Protocol.Flash = mSlotOperations[Slot].first;
  Instance->Protocol.Validate = mSlotOperations[Slot].second;
  // Zeroing has to come before the pointers are stored, or it would wipe them; offsets not set
  // below read as zero.
  std::memset(Instance->Info, 0, sizeof(Instance->Info));
  // The running firmware's own model until an image is read.
  Instance->Model = Params.Model;
  Instance->Version1 = Params.Version1;
  Instance->Version2 = Params.Version2;
  Instance->Date = Params.Date;
  Instance->Counter = Params.Steps;
  // These two addresses are stored once, as the fields never move; the string pointers need
  // RefreshPointers after each change.
  StorePointer(Instance, FLASH_INFO_OPTION_OFFSET, &Instance->Option);
  StorePointer(Instance, FLASH_INFO_PROGRESS_OFFSET, &Instance->Counter);
  RefreshPointers(Instance);
  return Instance;
}

EFI_STATUS Install(FLASH_INSTANCE *Instance) {
  // Takes NewInstance's result directly, so a full slot table surfaces as EFI_OUT_OF_RESOURCES.
  if (Instance == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, &gFlashUpdateProtocolGuid, EFI_NATIVE_INTERFACE, &Instance->Protocol);
  return Status;
}

EFI_STATUS EFIAPI DriverUnload(EFI_HANDLE ImageHandle) {
  (void)ImageHandle;
  // Uninstalling comes first, because the removal at the end keeps the records InstalledOn still
  // finds.
  for (FLASH_INSTANCE &Instance : mInstances) {
    EFI_HANDLE Handle = &Instance != mRunning ? InstalledOn(&Instance) : nullptr;
    if (Handle != nullptr) {
      BootServices()->UninstallProtocolInterface(Handle, &gFlashUpdateProtocolGuid,
                                                 &Instance.Protocol);
    }
  }
  // An emptied slot can be reused, and its entry points return 1 until it is, even where the
  // instance's record is kept.
  for (FLASH_INSTANCE *&Slot : mSlots) {
    if (Slot != mRunning) {
      Slot = nullptr;
    }
  }
  // The unloaded driver's records go with it; one still installed stays
  // valid memory for whoever holds it.
  mInstances.remove_if([](const FLASH_INSTANCE &Instance) {
    return &Instance != mRunning && InstalledOn(&Instance) == nullptr;
  });
  Note("image driver unloaded");
  return EFI_SUCCESS;
}

EFI_STATUS DriverEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  (void)St;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(
          BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) ||
      Loaded == nullptr) {
    return EFI_LOAD_ERROR;
  }
  std::string Text(static_cast<const char *>(Loaded->ImageBase), Loaded->ImageSize);
  std::map<std::string, std::string> Fields = ParseLines(Text);
  FlashDriverParams Params;
  Params.BoardTag = Fields["board"];
  Params.Model = Fields["model"];
  Params.Version1 = Fields["version1"];
  Params.Version2 = Fields["version2"];
  Params.Date = Fields["date"];
  Params.Failure = Fields["failure"];
  Params.Reason = Fields["reason"];
  // A missing or empty line gives 8, the same default as FlashDriverParams.
  Params.Steps = Fields["steps"].empty() ? 8 : (uint32_t)std::stoul(Fields["steps"]);
  Note("image driver started" +
       (Params.Failure.empty() ? std::string() : " failure=" + Params.Failure));
  // "start" fails the entry itself, while "install" reports success with no protocol and no unload
  // handler set.
  if (Params.Failure == "start") {
    return EFI_DEVICE_ERROR;
  }
  if (Params.Failure == "install") {
    return EFI_SUCCESS;
  }
  Loaded->Unload = DriverUnload;
  return Install(NewInstance(Params));
}

} // namespace

std::vector<uint8_t> MakeFlashDriverImage(const FlashDriverParams &Params) {
  std::vector<uint8_t> Bytes = MakeImageFile(kDriverEntry);
  // DriverEntry reads these lines back from the loaded image with ParseLines, so a value must not
  // contain a newline.
  std::string Lines = "board=" + Params.BoardTag + "\nmodel=" + Params.Model +
                      "\nfailure=" + Params.Failure + "\nreason=" + Params.Reason +
                      "\nsteps=" + std::to_string(Params.Steps) + "\n";
  Bytes.insert(Bytes.end(), Lines.begin(), Lines.end());
  return Bytes;
}

std::vector<uint8_t> MakeFlashTagRecord(const FlashImageTag &Tag) {
  // The newline before the end mark closes the date line, so the mark is not taken into its value.
  std::string Text = std::string(kTagStart) + "board=" + Tag.BoardTag + "\nmodel=" + Tag.Model +
                     "\nversion1=" + Tag.Version1 + "\nversion2=" + Tag.Version2 +
                     "\ndate=" + Tag.Date + "\n" + kTagEnd;
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

EFI_STATUS InstallFlashService(const FlashDriverParams &Params) {
  // A second call replaces the service: nothing of the first stays installed.
  for (FLASH_INSTANCE &Instance : mInstances) {
    // Must run before the list is cleared, since both the lookup and the uninstall need the
    // address of the protocol inside the record.
    if (EFI_HANDLE Handle = InstalledOn(&Instance)) {
      BootServices()->UninstallProtocolInterface(Handle, &gFlashUpdateProtocolGuid,
                                                 &Instance.Protocol);
    }
  }
  mInstances.clear();
  std::fill(std::begin(mSlots), std::end(mSlots), nullptr);
  mRunning = nullptr;
  mFlash.clear();
  mLog.clear();
  RegisterImage(kDriverEntry, DriverEntry);
  FLASH_INSTANCE *Instance = NewInstance(Params);
  EFI_STATUS Status = Install(Instance);
  if (!EFI_ERROR(Status)) {
    // Set only on success, so after a failed install the functions for the running instance act as
    // if there were none.
    mRunning = Instance;
  }
  return Status;
}

EFI_STATUS UninstallRunningFlashService() {
  // The record and mRunning survive the uninstall, so a second call finds no handle and returns
  // EFI_NOT_FOUND.
  EFI_HANDLE Handle = mRunning != nullptr ? InstalledOn(mRunning) : nullptr;
  if (Handle == nullptr) {
    return EFI_NOT_FOUND;
  }
  return BootServices()->UninstallProtocolInterface(Handle, &gFlashUpdateProtocolGuid,
                                                    &mRunning->Protocol);
}

EFI_HANDLE RunningFlashServiceHandle() {
  return mRunning != nullptr ? InstalledOn(mRunning) : nullptr;
}

size_t InstalledFlashServices() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  // A failed lookup, which includes finding no handle at all, counts as zero.
  if (EFI_ERROR(BootServices()->LocateHandleBuffer(ByProtocol, &gFlashUpdateProtocolGuid, nullptr,
                                                   &Count, &Handles))) {
    return 0;
  }
  BootServices()->FreePool(Handles);
  return Count;
}

void SetFlashFile(const std::string &Path) {
  // Takes effect at the next successful flash; nothing is written now, and InstallFlashService
  // keeps the path.
  mFlashFile = Path;
}

std::vector<uint8_t> FlashContents() {
  return mFlash;
}

const std::vector<std::string> &FlashServiceLog() {
  // A reference to the live log: it grows with later calls and is emptied by InstallFlashService.
  return mLog;
}

} // namespace sim
