// The hosted UEFI core: what the board runner and the tests see of it.
//
// One process holds one boot. CoreInit() builds a fresh system table with the
// boot services of this folder; CoreShutdown() drops every handle, event and
// pool block so the next test starts clean.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uefi/PiHob.h"
#include "platform/uefi/Uefi.h"

namespace sim {

// ---- lifecycle -------------------------------------------------------------

struct CoreOptions {
  bool RealClock = false; // window runs use the host clock; tests and headless runs the virtual one
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
};

/// Builds the system table and the boot services; resets all core state.
/// The runtime services table is attached with SetRuntimeServices().
void CoreInit(const CoreOptions &Options = CoreOptions());
/// Closes every event, removes every handle and frees every pool block.
void CoreShutdown();

EFI_SYSTEM_TABLE *SystemTable();
EFI_BOOT_SERVICES *BootServices();
/// Attaches the runtime services table (sim/runtime) to the system table and
/// refreshes the table's CRC.
void SetRuntimeServices(EFI_RUNTIME_SERVICES *Runtime);
/// Recomputes the system table header CRC after a member changed.
void UpdateSystemTableCrc();

// ---- clock -------------------------------------------------------------------

/// Current time in 100 ns units since CoreInit.
uint64_t Now100ns();
bool UsesRealClock();
/// Virtual clock only: advances by Units (100 ns each), firing every timer that
/// falls due on the way, in order of due time, each at its own moment.
void Step(uint64_t Units);
/// Sets a virtual-time limit; when the clock would pass it, the boot ends with
/// BootEnded::TimeLimit. 0 means no limit.
void SetTimeLimit(uint64_t Units100ns);

/// Creates an event that belongs to the hosted firmware itself (consoles,
/// script players): it works like any event but is not counted by OpenEvents().
EFI_STATUS CreateCoreEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                           EFI_EVENT *Event);

/// Called whenever the firmware waits or dispatches (Stall, WaitForEvent, every
/// boot-service call): window back ends pump their host events here, and input
/// scripts play their due steps. Returns an id for RemovePollHook.
int AddPollHook(std::function<void()> Hook);
void RemovePollHook(int Id);

/// The protocol GUID of every live RegisterProtocolNotify registration, in
/// registration order (the runner reports what a driver registered).
std::vector<EFI_GUID> ProtocolNotifyRegistrations();

// ---- pool accounting ---------------------------------------------------------

struct PoolStats {
  size_t Blocks = 0;      // live AllocatePool blocks
  size_t Bytes = 0;       // bytes in live pool blocks
  size_t Pages = 0;       // live pages from AllocatePages
  size_t Allocations = 0; // allocations made since CoreInit (pool and pages)
  size_t StaleFrees = 0;  // FreePool calls on a block freed before (a pointer kept past its free)
};
PoolStats Pool();
/// The Nth allocation from now (1 = the next one) fails with
/// EFI_OUT_OF_RESOURCES; 0 turns the knob off.
void FailAllocation(size_t Nth);
/// Called with every pool block just before FreePool releases it, its bytes as
/// the driver left them (an empty function: none). Tests see with it whether a
/// buffer that held a secret was wiped before it went back.
void SetFreePoolObserver(std::function<void(const void *Block, size_t Size)> Observer);
/// Number of events created and not yet closed (the core's own are not counted).
size_t OpenEvents();
/// Current TPL.
EFI_TPL CurrentTpl();

// ---- configuration tables and HOBs -------------------------------------------

/// Rebuilds the HOB list (hand-off table with the boot mode, end marker) and
/// installs it as the HOB-list configuration table.
void SetBootMode(EFI_BOOT_MODE Mode);
/// Hands capsules over as firmware does at a flash update boot: the HOB list
/// gets one UEFI-capsule HOB per capsule, in order, after the hand-off table.
/// The core keeps the data until the next call or CoreInit (which clears them).
void SetCapsules(const std::vector<std::vector<uint8_t>> &Capsules);

/// Bytes from Address to the end of the pool block, page range or capsule
/// that holds it; 0 when none does. A service that is handed an image by its
/// address alone (the flash service) knows its extent this way, as real
/// firmware knows the size of its flash part.
size_t MemoryBytesFrom(const void *Address);

// ---- how a boot ends -----------------------------------------------------------

/// Thrown (sim code only) when the boot ends: ResetSystem, the reset port, an
/// OS-loader stand-in, or the virtual-time limit. The runner catches it.
struct BootEnded {
  enum Kind { Booted, Reset, Halted, TimeLimit } What;
  std::string Detail; // booted: the image file's name; reset: the reset type
  EFI_RESET_TYPE ResetType = EfiResetCold;
};
[[noreturn]] void EndBoot(BootEnded::Kind What, const std::string &Detail,
                          EFI_RESET_TYPE ResetType = EfiResetCold);

// ---- simulated images ------------------------------------------------------------

/// A host callback that stands in for an image's entry point.
using ImageEntry = std::function<EFI_STATUS(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St)>;
void RegisterImage(const std::string &Name, ImageEntry Entry);
/// The callback registered under Name; an empty function when there is none.
ImageEntry RegisteredImage(const std::string &Name);

/// The bytes of a simulated image file: a magic line followed by the name of
/// the registered callback. LoadImage refuses anything else with EFI_LOAD_ERROR.
std::vector<uint8_t> MakeImageFile(const std::string &Name);

/// Finds a file's bytes by its full device path. Several resolvers may be
/// added (files registered here, host folders of sim/storage, firmware volumes).
using FileResolver =
    std::function<bool(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> *Bytes)>;
void AddFileResolver(FileResolver Resolver);
/// Registers a file under its full device path (compared byte for byte).
void AddFile(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> Bytes);

/// Standard stand-ins, registered by CoreInit:
///  "os-loader"  records its load options in the log and ends the boot as Booted;
///  "shell"      returns EFI_SUCCESS;
///  "fail:<hex>" (any name starting "fail:") returns that status.
///
/// Device path helpers for tests and the board.
std::vector<uint8_t> DevicePathEnd();
std::vector<uint8_t> FilePathNode(const std::u16string &Path);
std::vector<uint8_t> VendorNode(const EFI_GUID &Guid);
std::vector<uint8_t> FwFileNode(const EFI_GUID &File);
/// Concatenates nodes and appends the end node.
std::vector<uint8_t> MakeDevicePath(std::initializer_list<std::vector<uint8_t>> Nodes);
/// "8C8CE578-8A3D-4F1C-9935-896185C32DD3": the registry form of a GUID.
std::string GuidToText(const EFI_GUID &Guid);
std::string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxBytes = 65536);
/// Installs the device-path-to-text protocol (texts as DevicePathToText writes
/// them, in pool memory) on *Handle, a new handle when *Handle is NULL or
/// Handle is NULL. Not part of CoreInit: a board or test that wants it asks.
EFI_STATUS InstallDevicePathToText(EFI_HANDLE *Handle = nullptr);

// ---- log --------------------------------------------------------------------

/// One log line per event worth checking: "boot", "var", "hw", "console",
/// "image", "reset", "driver" ...
void Log(const std::string &Category, const std::string &Line);
using LogSink = std::function<void(const std::string &Category, const std::string &Line)>;
/// Adds a sink; returns its id for RemoveLogSink.
int AddLogSink(LogSink Sink);
void RemoveLogSink(int Id);
/// Every line logged since CoreInit, "category: line".
const std::vector<std::string> &LogLines();

std::string Utf16ToUtf8(const std::u16string &S);
std::string Utf16ToUtf8(const CHAR16 *S, size_t MaxChars = 4096);
std::u16string Utf8ToUtf16(const std::string &S);
std::string StatusText(EFI_STATUS Status);
/// The whole file as text; false when it cannot be opened.
bool ReadTextFile(const std::string &Path, std::string *Text);
/// The whole file's bytes, read in one go; false when it cannot be opened or read.
bool ReadBinaryFile(const std::string &Path, std::vector<uint8_t> *Bytes);
/// Parses a duration as the board's options and scripts write it: "30s",
/// "500ms", "2m", "100us", or a bare number of milliseconds.
/// @return false for anything else (no digits, more than 12, another unit).
bool ParseDuration(const std::string &Text, uint64_t *Units100ns);
/// Walks the lines of a board settings file: blank lines and lines starting
/// with '#' are passed over; every other line goes to Take, and a line it
/// refuses is logged under Category with its number and why, and left out.
void ForEachSettingLine(const std::string &Text, const std::string &Category,
                        const std::function<bool(const std::string &Line, std::string *Why)> &Take);

} // namespace sim
