// The board runner: builds the hosted firmware, loads the driver from its
// firmware file and plays the platform's boot manager.
#include "sim/runner/Runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "driver/DriverEntry.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/LogoInvalidate.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/Protocol/SimplePointer.h"
#include "platform/uefi/Protocol/SimpleTextInEx.h"
#include "platform/uefi/Protocol/VariablePolicy.h"
#include "sim/board/AtaSecurity.h"
#include "sim/board/FlashDriver.h"
#include "sim/board/LegacyBios.h"
#include "sim/board/OcProfileDriver.h"
#include "sim/board/OsTool.h"
#include "sim/board/OskWindow.h"
#include "sim/board/PasswordPolicy.h"
#include "sim/board/PostClient.h"
#include "sim/board/Board.h"
#include "sim/board/BoardServices.h"
#include "sim/board/PlatformSetup.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/net/SimNet.h"
#include "sim/hii/HiiInternal.h"
#include "sim/runtime/SimRuntime.h"

namespace sim {

namespace {

const char *KindName(BootEnded::Kind Kind) {
  switch (Kind) {
  case BootEnded::Booted:
    return "booted";
  case BootEnded::Reset:
    return "reset";
  case BootEnded::Halted:
    return "halted";
  case BootEnded::TimeLimit:
    return "time limit";
  }
  return "?";
}

std::string OptionName(const char *Prefix, uint16_t Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "%s%04X", Prefix, Number);
  return Name;
}

struct DriverImage {
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE FvHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded = {};
  std::vector<uint8_t> FilePath;
  EFI_GUID StringsGuid = {}; // the GUID of the driver's own package list
};

// Names for the log of the protocols a driver is expected to install or watch.
std::string ProtocolName(const EFI_GUID &Guid) {
  static const struct {
    const EFI_GUID *Guid;
    const char *Name;
  } kNames[] = {
      {&gOrnPostManagerProtocolGuid, "post manager"},
      {&gEfiFormBrowser2ProtocolGuid, "Form Browser 2"},
      {&gOrnLogoInvalidateProtocolGuid, "logo invalidate"},
      {&gEfiGraphicsOutputProtocolGuid, "Graphics Output"},
      {&gEfiConsoleControlProtocolGuid, "console control"},
      {&gEfiSimpleTextInProtocolGuid, "Simple Text Input"},
      {&gEfiSimpleTextInputExProtocolGuid, "Simple Text Input Ex"},
      {&gEfiSimpleTextOutProtocolGuid, "Simple Text Output"},
      {&gEfiSimplePointerProtocolGuid, "Simple Pointer"},
      {&gOrnPointerProtocolGuid, "firmware pointer"},
  };
  for (const auto &Entry : kNames) {
    if (CompareGuid(Entry.Guid, &Guid)) {
      return Entry.Name;
    }
  }
  return GuidToText(Guid);
}

std::string JoinNames(const std::vector<EFI_GUID> &Guids) {
  std::string Text;
  for (const EFI_GUID &Guid : Guids) {
    Text += (Text.empty() ? "" : ", ") + ProtocolName(Guid);
  }
  return Text.empty() ? "none" : Text;
}

// What the driver left after its entry: its strings in the HII database, the
// handle of its protocols, the protocol arrivals it waits for. The board
// reports it so a run's log shows the start-up without a debugger.
void ReportDriverStart(const DriverImage &Image) {
  size_t StringPackages = 0;
  bool Registered = false;
  for (EFI_HII_HANDLE Handle : hii::PackageListHandles()) {
    hii::PackageList *List = hii::FindPackageList(Handle);
    if (List != nullptr && CompareGuid(&List->Guid, &Image.StringsGuid)) {
      Registered = true;
      StringPackages = hii::FindPackagesIn(*List, EFI_HII_PACKAGE_STRINGS).size();
    }
  }
  Log("driver", Registered ? "strings registered: " + std::to_string(StringPackages) +
                                 " string packages {" + GuidToText(Image.StringsGuid) + "}"
                           : "strings not registered");

  EFI_BOOT_SERVICES *Bs = BootServices();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(Bs->LocateHandleBuffer(ByProtocol, &gOrnPostManagerProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    for (UINTN I = 0; I < Count; I++) {
      EFI_GUID **Guids = nullptr;
      UINTN GuidCount = 0;
      if (!EFI_ERROR(Bs->ProtocolsPerHandle(Handles[I], &Guids, &GuidCount))) {
        std::vector<EFI_GUID> Installed;
        for (UINTN K = 0; K < GuidCount; K++) {
          Installed.push_back(*Guids[K]);
        }
        Bs->FreePool(Guids);
        Log("driver", "protocols on one handle: " + JoinNames(Installed));
      }
    }
    Bs->FreePool(Handles);
  } else {
    Log("driver", "no post-manager protocol installed");
  }
  Log("driver", "protocol notifications registered: " + JoinNames(ProtocolNotifyRegistrations()));
}

// Installs the driver's image handle with a Loaded Image as the DXE
// dispatcher would give it: DeviceHandle the board's firmware volume,
// FilePath the driver's firmware-file node; and, as the image loader does for
// an image with HII resources, the package list that the driver's firmware
// file carries (an image without one simply gets no package list).
EFI_STATUS InstallDriverImage(DriverImage *Image) {
  EFI_BOOT_SERVICES *Bs = BootServices();
  Image->FvHandle = BoardFirmwareVolumeHandle();
  if (Image->FvHandle == nullptr) {
    return EFI_NOT_READY;
  }
  Image->FilePath = MakeDevicePath({FwFileNode(kDriverFileGuid)});
  Image->Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Image->Loaded.SystemTable = SystemTable();
  Image->Loaded.DeviceHandle = Image->FvHandle;
  Image->Loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FilePath.data());
  Image->Loaded.ImageCodeType = EfiBootServicesCode;
  Image->Loaded.ImageDataType = EfiBootServicesData;
  EFI_STATUS Status = Bs->InstallProtocolInterface(&Image->Handle, &gEfiLoadedImageProtocolGuid,
                                                   EFI_NATIVE_INTERFACE, &Image->Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  std::vector<uint8_t> List;
  if (EFI_ERROR(Bs->HandleProtocol(Image->FvHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                   reinterpret_cast<VOID **>(&Fv))) ||
      !ReadFileHiiPackageList(Fv, kDriverFileGuid, &List)) {
    Log("board", "the driver's firmware file carries no HII package list");
    return EFI_SUCCESS;
  }
  std::memcpy(&Image->StringsGuid, List.data(), sizeof(EFI_GUID));
  return InstallPackageListOnImage(Image->Handle, List);
}

// Tries one Boot#### option. Returns only when the option did not boot.
void TryBootOption(EFI_HANDLE DriverHandle, uint16_t Number) {
  std::string Name = OptionName("Boot", Number);
  std::vector<uint8_t> Data;
  if (!GetVariableData(Utf8ToUtf16(Name), gEfiGlobalVariableGuid, &Data)) {
    Log("boot", Name + ": no such variable");
    return;
  }
  LoadOption Option;
  if (!ParseLoadOption(Data, &Option)) {
    Log("boot", Name + ": malformed load option, skipped");
    return;
  }
  if ((Option.Attributes & 0x1) == 0) {
    Log("boot", Name + ": not active, skipped");
    return;
  }
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Option.FilePath.data());
  std::string Text = DevicePathToText(Path, Option.FilePath.size());
  Log("boot", "attempt " + Name + " \"" + Utf16ToUtf8(Option.Description) + "\" " + Text);

  // The variable store keeps BootCurrent for the loaded image to read.
  std::vector<uint8_t> Current = {(uint8_t)(Number & 0xFF), (uint8_t)(Number >> 8)};
  PutVariable(u"BootCurrent", gEfiGlobalVariableGuid,
              EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Current);

  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = Bs->LoadImage(TRUE, DriverHandle, Path, nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    Log("boot", Name + ": LoadImage: " + StatusText(Status));
    return;
  }
  if (!Option.OptionalData.empty()) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    if (!EFI_ERROR(Bs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid,
                                      reinterpret_cast<VOID **>(&Loaded)))) {
      Loaded->LoadOptions = Option.OptionalData.data();
      Loaded->LoadOptionsSize = (UINT32)Option.OptionalData.size();
    }
  }
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Status = Bs->StartImage(Image, &ExitDataSize, &ExitData);
  if (ExitData != nullptr) {
    Bs->FreePool(ExitData);
  }
  Log("boot", Name + ": image returned " + StatusText(Status));
}

// The platform's own boot order, for a board without the setup driver's
// handshake: BootNext once, then BootOrder.
// Before it boots, a boot manager has every controller that asks for a
// repair through Driver Health repaired (the board's disk does so at every
// power-on), as the setup driver's own launcher does.
void RepairControllers() {
  EFI_BOOT_SERVICES *Bs = BootServices();
  UINTN DriverCount = 0;
  EFI_HANDLE *Drivers = nullptr;
  if (EFI_ERROR(Bs->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr,
                                       &DriverCount, &Drivers))) {
    return;
  }
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
    for (UINTN D = 0; D < DriverCount; D++) {
      EFI_DRIVER_HEALTH_PROTOCOL *Health = nullptr;
      if (EFI_ERROR(Bs->HandleProtocol(Drivers[D], &gEfiDriverHealthProtocolGuid,
                                       reinterpret_cast<VOID **>(&Health)))) {
        continue;
      }
      for (UINTN H = 0; H < HandleCount; H++) {
        EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
        if (EFI_ERROR(
                Health->GetHealthStatus(Health, Handles[H], nullptr, &State, nullptr, nullptr)) ||
            State != EfiDriverHealthStatusRepairRequired) {
          continue;
        }
        EFI_STATUS Status = Health->Repair(Health, Handles[H], nullptr, nullptr);
        Log("boot", "driver health: controller repaired: " + StatusText(Status));
      }
    }
    Bs->FreePool(Handles);
  }
  Bs->FreePool(Drivers);
}

[[noreturn]] void PlatformOwnBoot(EFI_HANDLE DriverHandle) {
  RepairControllers();
  std::vector<uint8_t> Data;
  if (GetVariableData(u"BootNext", gEfiGlobalVariableGuid, &Data)) {
    // BootNext is used once, whatever the attempt gives.
    PutVariable(u"BootNext", gEfiGlobalVariableGuid, 0, {});
    if (Data.size() == 2) {
      TryBootOption(DriverHandle, (uint16_t)(Data[0] | (Data[1] << 8)));
    } else {
      Log("boot", "BootNext: malformed, ignored");
    }
  }
  Data.clear();
  if (GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Data)) {
    if (Data.size() % 2 != 0) {
      Log("boot", "BootOrder: odd size, last byte ignored");
    }
    for (size_t I = 0; I + 1 < Data.size(); I += 2) {
      TryBootOption(DriverHandle, (uint16_t)(Data[I] | (Data[I + 1] << 8)));
    }
  } else {
    Log("boot", "no BootOrder");
  }
  EndBoot(BootEnded::Halted, "no option booted");
}

// On the virtual clock time moves only when the firmware stalls or waits,
// but the handshake's POST wait is a busy loop, as on a machine whose timer
// interrupt ends it. While the boot manager's hand-over runs, every boot
// service call therefore costs the processor this much virtual time.
constexpr uint64_t kServiceCallCost100ns = 1000; // 100 us

class CpuTimeWhileRunning {
public:
  CpuTimeWhileRunning() {
    if (!UsesRealClock()) {
      Id = AddPollHook([] { Step(kServiceCallCost100ns); });
    }
  }
  ~CpuTimeWhileRunning() {
    if (Id != 0) {
      RemovePollHook(Id);
    }
  }
  CpuTimeWhileRunning(const CpuTimeWhileRunning &) = delete;
  CpuTimeWhileRunning &operator=(const CpuTimeWhileRunning &) = delete;

private:
  int Id = 0;
};

// Every driver has been dispatched: as a platform's boot manager does before
// it connects consoles and boots, the end of the DXE phase is announced
// (the variable services lock their policy interface then).
VOID EFIAPI NoNotify(EFI_EVENT, VOID *) {}

void SignalEndOfDxe() {
  Log("boot", "end of DXE");
  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_EVENT Event = nullptr;
  if (!EFI_ERROR(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoNotify, nullptr,
                                   &gEfiEndOfDxeEventGroupGuid, &Event))) {
    Bs->SignalEvent(Event);
    Bs->CloseEvent(Event);
  }
}

// The platform's boot manager, once the platform is ready to boot: as a
// real BDS does, it hands control to the setup driver's post-manager
// handshake, which enters setup or boots. A handshake that returns has left
// the boot to its caller (boot flow 7 asks for that), and the board then boots
// BootNext and BootOrder itself, as it does without the driver's protocol.
[[noreturn]] void PlatformBoot(EFI_HANDLE DriverHandle, bool DriverStarted) {
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  if (DriverStarted &&
      !EFI_ERROR(BootServices()->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                                reinterpret_cast<VOID **>(&PostManager))) &&
      PostManager != nullptr && PostManager->RunBootFlow != nullptr) {
    Log("boot", "ready to boot: post-manager handshake");
    EFI_STATUS Status;
    {
      CpuTimeWhileRunning Cpu;
      Status = PostManager->RunBootFlow();
    }
    Log("boot", "post-manager handshake returned " + StatusText(Status) +
                    ": the board boots BootOrder itself");
    PlatformOwnBoot(DriverHandle);
  }
  Log("boot", DriverStarted ? "no post-manager protocol: the board boots BootOrder itself"
                            : "setup driver not started: the board boots BootOrder itself");
  PlatformOwnBoot(DriverHandle);
}

// The handshake's milestone at the end of its boot wait: a NULL interface
// installed and at once uninstalled under this GUID. The POST screen is then
// complete (logo and prompt, or the text view with its messages).
EFI_GUID mAfterTimeoutGuid = {
    0xCAD40D6E, 0xC871, 0x4398, {0x91, 0x0D, 0x2D, 0x74, 0xEE, 0x94, 0x71, 0x1A}};
std::string mPostScreenshotPath;
bool mPostScreenshotTaken = false;

VOID EFIAPI OnAfterTimeout(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
  if (mPostScreenshotTaken || mPostScreenshotPath.empty()) {
    return;
  }
  mPostScreenshotTaken = true;
  std::string Error;
  Log("console", SaveScreenshot(mPostScreenshotPath, &Error)
                     ? "POST screenshot written to " + mPostScreenshotPath
                     : "POST screenshot failed: " + Error);
}

/// Arms the POST screenshot of this boot, when one is asked for.
void WatchPostScreen(const std::string &Path) {
  mPostScreenshotPath = Path;
  mPostScreenshotTaken = false;
  if (Path.empty()) {
    return;
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  if (EFI_ERROR(
          Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnAfterTimeout, nullptr, &Event)) ||
      EFI_ERROR(Bs->RegisterProtocolNotify(&mAfterTimeoutGuid, Event, &Registration))) {
    Log("console", "POST screenshot cannot be armed");
  }
}

// One boot: fresh firmware, the board, the driver, the boot manager.
BootEnded BootOnce(const RunnerOptions &Options, std::string *SetupError) {
  CoreOptions Core;
  Core.RealClock = !Options.Headless;
  Core.BootMode = Options.FirstBootMode;
  CoreInit(Core);
  try {
    if (!Options.CapsulePath.empty()) {
      std::ifstream In(Options.CapsulePath, std::ios::binary);
      if (!In) {
        *SetupError = "capsule " + Options.CapsulePath + " cannot be read";
        return BootEnded{BootEnded::Halted, *SetupError};
      }
      SetCapsules({std::vector<uint8_t>((std::istreambuf_iterator<char>(In)),
                                        std::istreambuf_iterator<char>())});
      Log("board", "capsule handed over: " + Options.CapsulePath);
    }
    if (Options.Until100ns != 0) {
      SetTimeLimit(Options.Until100ns);
    }
    RuntimeOptions Runtime;
    if (!Options.StateDir.empty()) {
      Runtime.StorePath = (std::filesystem::path(Options.StateDir) / "variables.bin").string();
    }
    EFI_STATUS Status = RuntimeInit(Runtime);
    if (EFI_ERROR(Status)) {
      *SetupError = "variable store " + Runtime.StorePath + ": " + StatusText(Status);
      Log("board", *SetupError);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    // The variable services' policy protocol, as EDK2-based firmware has it.
    Status = InstallVariablePolicy();
    if (EFI_ERROR(Status)) {
      *SetupError = "variable policy: " + StatusText(Status);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    // The firmware's HII comes up before any platform driver publishes forms.
    Status = InstallHii();
    if (EFI_ERROR(Status)) {
      *SetupError = "HII: " + StatusText(Status);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    // The firmware's status-code service: the driver's debug lines go into the log.
    Status = InstallDebugLog();
    if (EFI_ERROR(Status)) {
      *SetupError = "status codes: " + StatusText(Status);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    BoardOptions Board;
    Board.BoardDir = Options.BoardDir;
    Board.Volumes = Options.Volumes;
    Board.NoStick = Options.NoStick;
    Board.WithoutShell = Options.NoEfiShell;
    if (!Options.StateDir.empty()) {
      Board.UsbFolder = (std::filesystem::path(Options.StateDir) / "usb").string();
      // The disks keep their security state across power cycles, as drives do.
      AtaDrivesKeepIn(Options.StateDir);
    }
    Status = SetUpDefaultBoard(Board);
    if (EFI_ERROR(Status)) {
      *SetupError = "board set-up failed: " + StatusText(Status);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    // A boot in this process starts its network devices afresh.
    if (!Options.NetInterfaces.empty()) {
      NetReset();
    }
    for (const std::string &Interface : Options.NetInterfaces) {
      std::string Why;
      if (AddNetDeviceOnInterface(Interface, &Why) == nullptr) {
        *SetupError = "network device on " + Interface + ": " + Why;
        return BootEnded{BootEnded::Halted, *SetupError};
      }
    }
    // The flash part keeps what was written across power cycles.
    SetFlashFile(Options.StateDir.empty()
                     ? std::string()
                     : (std::filesystem::path(Options.StateDir) / "flash.bin").string());
    ConsoleOptions Consoles;
    Consoles.TextMirror = Options.TextMirror;
    // A millisecond a pass, as the graphical setup's loop takes on a machine.
    Consoles.PollPassTime = 10000;
    Status = InstallConsoles(Consoles);
    if (EFI_ERROR(Status)) {
      *SetupError = "consoles: " + StatusText(Status);
      return BootEnded{BootEnded::Halted, *SetupError};
    }
    WatchPostScreen(Options.PostScreenshotPath);
    // Another platform driver's POST requests, when the state folder has a
    // request file (docs/post-client.md); without one nothing is armed.
    if (!Options.StateDir.empty()) {
      InstallPostClient((std::filesystem::path(Options.StateDir) / kPostClientFileName).string());
      // A CSM, when the state folder describes one (docs/legacy-bios.md); its
      // BBS entries name the board's devices, which are installed by now.
      if (!EFI_ERROR(InstallLegacyBiosFile(
              (std::filesystem::path(Options.StateDir) / kLegacyBiosFileName).string()))) {
        // The platform's boot manager gives each BBS device type a legacy
        // option and a LegacyDevOrder group, as a CSM board's does.
        WriteLegacyBootOptions();
      }
      // Another driver's password policy (docs/password-policy.md); the setup
      // driver looks for it once, when its engine starts.
      InstallPasswordPolicyFile(
          (std::filesystem::path(Options.StateDir) / kPasswordPolicyFileName).string());
      // The vendor drivers' readings, as the state folder sets them (docs/board-services.md).
      std::string ServicesError;
      if (!LoadBoardServicesFile(Options.StateDir, &ServicesError)) {
        *SetupError = std::string(kBoardServicesFileName) + ": " + ServicesError;
        return BootEnded{BootEnded::Halted, *SetupError};
      }
      // What the OS does to the variables once it runs (docs/os-tool.md).
      InstallOsToolFile((std::filesystem::path(Options.StateDir) / kOsToolFileName).string());
      // The overclocking driver's profile (docs/oc-profile.md) and the
      // on-screen keyboard driver, which is there only when asked for.
      LoadOcProfileFile((std::filesystem::path(Options.StateDir) / kOcProfileFileName).string());
      InstallOskWindowFile((std::filesystem::path(Options.StateDir) / kOskWindowFileName).string());
      // The network devices, when the state folder lists them (docs/flash-update.md).
      if (InstallNetworkFile((std::filesystem::path(Options.StateDir) / "network.txt").string()) ==
          EFI_INVALID_PARAMETER) {
        *SetupError = "network.txt: see the log";
        return BootEnded{BootEnded::Halted, *SetupError};
      }
    }
    DriverImage Image;
    Status = InstallDriverImage(&Image);
    if (EFI_ERROR(Status)) {
      return BootEnded{BootEnded::Halted, "driver image handle: " + StatusText(Status)};
    }
    Log("driver", "entry");
    Status = OrnDriverEntry(Image.Handle, SystemTable());
    Log("driver", "entry returned " + StatusText(Status));
    ReportDriverStart(Image);
    SignalEndOfDxe();
    PlatformBoot(Image.Handle, !EFI_ERROR(Status));
  } catch (const BootEnded &Ended) {
    return Ended;
  }
}

// The end of a boot for the consoles: the text screen into the log, the
// screenshot, then the consoles go before the core does.
void FinishConsoles(const RunnerOptions &Options) {
  if (!ConsolesInstalled()) {
    return;
  }
  for (uint32_t Row = 0; Row < TextRows(); Row++) {
    std::string Line = TextRowString(Row);
    size_t End = Line.find_last_not_of(' ');
    if (End != std::string::npos) {
      char Prefix[24];
      std::snprintf(Prefix, sizeof(Prefix), "screen row %02u: ", Row);
      Log("console", Prefix + Line.substr(0, End + 1));
    }
  }
  if (!Options.ScreenshotPath.empty()) {
    std::string Error;
    if (SaveScreenshot(Options.ScreenshotPath, &Error)) {
      Log("console", "screenshot written to " + Options.ScreenshotPath);
    } else {
      Log("console", "screenshot failed: " + Error);
    }
  }
  ShutdownConsoles();
}

/// What one boot hands back to the run.
struct BOOT_RESULT {
  BootEnded Ended{BootEnded::Halted, ""};
  std::string SetupError;
  bool ScriptFinished = false;
};

BOOT_RESULT BootInProcess(const RunnerOptions &Options) {
  BOOT_RESULT Result;
  Result.Ended = BootOnce(Options, &Result.SetupError);
  // The boot is over: tearing its consoles and script down still calls boot
  // services, which on the real clock would find the limit passed again.
  SetTimeLimit(0);
  FinishConsoles(Options);
  Result.ScriptFinished = InputScriptFinished();
  RuntimeShutdown();
  CoreShutdown();
  return Result;
}

void WriteAll(int Fd, const void *Data, size_t Size) {
  const char *Bytes = static_cast<const char *>(Data);
  while (Size > 0) {
    ssize_t Written = write(Fd, Bytes, Size);
    if (Written <= 0) {
      return;
    }
    Bytes += Written;
    Size -= (size_t)Written;
  }
}

void WriteText(int Fd, const std::string &Text) {
  uint32_t Length = (uint32_t)Text.size();
  WriteAll(Fd, &Length, sizeof(Length));
  WriteAll(Fd, Text.data(), Text.size());
}

bool ReadText(const std::string &Data, size_t *At, std::string *Text) {
  uint32_t Length = 0;
  if (Data.size() - *At < sizeof(Length)) {
    return false;
  }
  std::memcpy(&Length, Data.data() + *At, sizeof(Length));
  *At += sizeof(Length);
  if (Data.size() - *At < Length) {
    return false;
  }
  *Text = Data.substr(*At, Length);
  *At += Length;
  return true;
}

// A machine that resets starts its firmware afresh; the driver, linked into
// this program, would keep the previous boot's globals (pointers into the
// previous core's pool among them). So each headless boot runs in a child
// process that starts from the state before any boot, and reports back how
// it ended. The variable store and the disks are files and carry over; a key
// script goes on where the boot left it (its position comes back with the rest).
BOOT_RESULT BootInChild(const RunnerOptions &Options) {
  BOOT_RESULT Result;
  int Pipe[2];
  std::fflush(nullptr);
  if (pipe(Pipe) != 0) {
    Result.SetupError = "cannot make a pipe for the boot";
    return Result;
  }
  pid_t Child = fork();
  if (Child < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    Result.SetupError = "cannot start the boot";
    return Result;
  }
  if (Child == 0) {
    close(Pipe[0]);
    HandOnInputScript();
    BOOT_RESULT Own = BootInProcess(Options);
    int32_t Head[3] = {(int32_t)Own.Ended.What, (int32_t)Own.Ended.ResetType,
                       Own.ScriptFinished ? 1 : 0};
    WriteAll(Pipe[1], Head, sizeof(Head));
    WriteText(Pipe[1], Own.Ended.Detail);
    WriteText(Pipe[1], Own.SetupError);
    WriteText(Pipe[1], InputScriptPosition());
    close(Pipe[1]);
    std::fflush(nullptr);
    // The driver's state is this boot's and goes with the process.
    _exit(0);
  }
  close(Pipe[1]);
  std::string Data;
  char Buffer[4096];
  for (;;) {
    ssize_t Got = read(Pipe[0], Buffer, sizeof(Buffer));
    if (Got <= 0) {
      break;
    }
    Data.append(Buffer, (size_t)Got);
  }
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  int32_t Head[3] = {};
  size_t At = sizeof(Head);
  if (Data.size() < sizeof(Head) || !ReadText(Data, &At, &Result.Ended.Detail) ||
      !ReadText(Data, &At, &Result.SetupError)) {
    std::string Why = WIFSIGNALED(Status) ? "signal " + std::to_string(WTERMSIG(Status))
                                          : "exit code " + std::to_string(WEXITSTATUS(Status));
    Result.SetupError = "the boot crashed (" + Why + ")";
    Result.Ended = BootEnded{BootEnded::Halted, Result.SetupError};
    return Result;
  }
  std::memcpy(Head, Data.data(), sizeof(Head));
  Result.Ended.What = (BootEnded::Kind)Head[0];
  Result.Ended.ResetType = (EFI_RESET_TYPE)Head[1];
  Result.ScriptFinished = Head[2] != 0;
  std::string Position, PositionError;
  if (ReadText(Data, &At, &Position) && !Position.empty() &&
      !SetInputScriptPosition(Position, &PositionError)) {
    Log("board", "key script: " + PositionError);
  }
  return Result;
}

} // namespace

bool ParseLoadOption(const std::vector<uint8_t> &Data, LoadOption *Option) {
  // UINT32 Attributes, UINT16 FilePathListLength, CHAR16 Description[], paths, data.
  if (Data.size() < 6) {
    return false;
  }
  LoadOption Out;
  Out.Attributes = (uint32_t)Data[0] | ((uint32_t)Data[1] << 8) | ((uint32_t)Data[2] << 16) |
                   ((uint32_t)Data[3] << 24);
  size_t PathListLength = (size_t)Data[4] | ((size_t)Data[5] << 8);
  size_t Pos = 6;
  bool Terminated = false;
  while (Pos + 1 < Data.size()) {
    char16_t C = (char16_t)(Data[Pos] | (Data[Pos + 1] << 8));
    Pos += 2;
    if (C == 0) {
      Terminated = true;
      break;
    }
    Out.Description += C;
  }
  if (!Terminated || PathListLength < 4 || PathListLength > Data.size() - Pos) {
    return false;
  }
  // The first path of the list runs to its end-of-entire-path node.
  size_t PathEnd = Pos;
  size_t ListEnd = Pos + PathListLength;
  bool Ended = false;
  while (PathEnd + 4 <= ListEnd) {
    size_t Length = (size_t)Data[PathEnd + 2] | ((size_t)Data[PathEnd + 3] << 8);
    if (Length < 4 || Length > ListEnd - PathEnd) {
      return false;
    }
    bool IsEnd = Data[PathEnd] == END_DEVICE_PATH_TYPE &&
                 Data[PathEnd + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    PathEnd += Length;
    if (IsEnd) {
      Ended = true;
      break;
    }
  }
  if (!Ended) {
    return false;
  }
  Out.FilePath.assign(Data.begin() + (long)Pos, Data.begin() + (long)PathEnd);
  Out.OptionalData.assign(Data.begin() + (long)ListEnd, Data.end());
  *Option = std::move(Out);
  return true;
}

bool CheckBoardFolder(const std::string &Dir, std::string *Error) {
  std::error_code Code;
  if (!std::filesystem::is_directory(Dir, Code)) {
    *Error = "board folder " + Dir + " not found";
    return false;
  }
  std::string Text;
  std::string File = (std::filesystem::path(Dir) / "board.txt").string();
  if (!ReadTextFile(File, &Text)) {
    *Error = Dir + " is not a board folder: it has no board.txt (README.md, board folders)";
    return false;
  }
  bool Base = false;
  std::string Bad;
  ForEachSettingLine(Text, "board", [&](const std::string &Raw, std::string *Why) {
    size_t First = Raw.find_first_not_of(" \t\r");
    std::string Line = Raw.substr(First, Raw.find_last_not_of(" \t\r") + 1 - First);
    if (Line == "base default") {
      Base = true;
    } else if (Line.rfind("base ", 0) == 0) {
      *Why = "unknown base '" + Line.substr(5) + "' (this build has: default)";
    } else if (Line.rfind("name ", 0) != 0) {
      *Why = "'" + Line + "': expected 'base default' or 'name TEXT'";
    }
    if (!Why->empty() && Bad.empty()) {
      Bad = File + ": " + *Why;
    }
    return Why->empty();
  });
  if (!Bad.empty()) {
    *Error = Bad;
    return false;
  }
  if (!Base) {
    *Error = File + ": no 'base default' line";
    return false;
  }
  return true;
}

RunOutcome RunBoard(const RunnerOptions &Options) {
  RunOutcome Outcome;
  if (!Options.BoardDir.empty() && !CheckBoardFolder(Options.BoardDir, &Outcome.Error)) {
    Outcome.SetupFailed = true;
    return Outcome;
  }
  if (!Options.StateDir.empty()) {
    std::error_code Error;
    std::filesystem::create_directories(Options.StateDir, Error);
    if (Error) {
      Outcome.SetupFailed = true;
      Outcome.Error = "cannot create state folder " + Options.StateDir + ": " + Error.message();
      return Outcome;
    }
  }
  std::unique_ptr<std::ofstream> LogFile;
  if (!Options.LogPath.empty()) {
    LogFile = std::make_unique<std::ofstream>(Options.LogPath, std::ios::trunc);
    if (!*LogFile) {
      Outcome.SetupFailed = true;
      Outcome.Error = "cannot write log " + Options.LogPath;
      return Outcome;
    }
  }
  int Boot = 0;
  auto Sink = [&](const std::string &Category, const std::string &Line) {
    std::string Text = "[boot " + std::to_string(Boot) + "] " + Category + ": " + Line;
    if (Options.Echo) {
      std::printf("%s\n", Text.c_str());
    }
    if (LogFile) {
      *LogFile << Text << "\n";
      LogFile->flush();
    }
  };
  if (!Options.KeysPath.empty()) {
    std::string Error;
    if (!LoadInputScriptFile(Options.KeysPath, &Error)) {
      Outcome.SetupFailed = true;
      Outcome.Error = "key script " + Error;
      return Outcome;
    }
  }
  RunnerOptions Run = Options;
  if (Run.StateDir.empty()) {
    // Made here, before any boot, so that the stick's files survive a reset.
    BoardTemporaryUsbFolder();
  }
  std::string WindowError;
  if (!Run.Headless && !OpenWindow(&WindowError)) {
    Run.Headless = true; // the board still boots, on the virtual clock
  }
  int SinkId = AddLogSink(Sink);
  if (!WindowError.empty()) {
    Log("board", "no window (" + WindowError + "), running headless");
  }
  BootEnded Last{BootEnded::Halted, ""};
  for (Boot = 1; Boot <= Options.MaxBoots; Boot++) {
    Log("board", "power on");
    // A window belongs to this process, so window runs boot in it.
    BOOT_RESULT Result =
        Run.Headless && Run.BootInChildProcess ? BootInChild(Run) : BootInProcess(Run);
    Last = Result.Ended;
    Outcome.Error = Result.SetupError;
    Outcome.SetupFailed = !Outcome.Error.empty();
    Log("board", std::string("boot ended: ") + KindName(Last.What) +
                     (Last.Detail.empty() ? "" : " (" + Last.Detail + ")"));
    if (Result.ScriptFinished) {
      ClearInputScript();
    }
    if (Last.What != BootEnded::Reset || Outcome.SetupFailed) {
      break;
    }
    // The flash update boot was the first; a reset boots as usual.
    Run.FirstBootMode = 0;
    Run.CapsulePath.clear();
  }
  RemoveLogSink(SinkId);
  CloseWindow();
  ClearInputScript();
  Outcome.Kind = Last.What;
  Outcome.Detail = Last.Detail;
  Outcome.Boots = Boot > Options.MaxBoots ? Options.MaxBoots : Boot;
  return Outcome;
}

int ExitCodeFor(const RunOutcome &Outcome) {
  if (Outcome.SetupFailed) {
    return 1;
  }
  switch (Outcome.Kind) {
  case BootEnded::Booted:
    return 0;
  case BootEnded::Reset:
    return 2;
  case BootEnded::Halted:
    return 3;
  case BootEnded::TimeLimit:
    return 4;
  }
  return 1;
}

} // namespace sim
