// The hosted HII ConfigRouting protocol.
//
// A section is routed to the Config Access protocol on the handle whose
// device path is the section's PATH, byte for byte. Every string is checked
// completely, and every section's driver found, before the first driver is
// called, so a broken string routes nothing. Drivers get each section as a
// pool copy of its own, without the trailing '&' the engine appends; the
// Progress they give back is mapped onto the caller's string.
#include <algorithm>
#include <cstring>

#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "sim/core/SimCore.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/Hii.h"

namespace sim::hii {

namespace {

// Serves the HII Config Routing interface through one static table. Extract and route requests go
// to Dispatch, which lets Plan parse the string and find a driver for each section, then calls the
// drivers in order and stops at the first error. Export asks every driver instead, while the block
// conversions and the ALTCFG lookup work on strings and buffers alone. Result strings are pool
// allocations that the caller frees, and a Progress that is set is either null or a place in the
// caller's own string.
EFI_HII_CONFIG_ROUTING_PROTOCOL mProtocol;

// Access is borrowed from the driver that installed it; Path is a copy of the device path's bytes.
struct Target {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access;
  std::vector<uint8_t> Path;
};

/// Every handle with Config Access and a device path, in handle order.
std::vector<Target> Targets() {
  std::vector<Target> Out;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // Without any such handle the list is empty, and each PATH then counts as unknown.
  if (EFI_ERROR(BootServices()->LocateHandleBuffer(ByProtocol, &gEfiHiiConfigAccessProtocolGuid,
                                                   nullptr, &Count, &Handles))) {
    return Out;
  }
  for (UINTN I = 0; I < Count; I++) {
    VOID *Access = nullptr;
    VOID *Path = nullptr;
    if (EFI_ERROR(BootServices()->HandleProtocol(Handles[I], &gEfiHiiConfigAccessProtocolGuid,
                                                 &Access)) ||
        EFI_ERROR(BootServices()->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Path)) ||
        Access == nullptr || Path == nullptr) {
      // A handle that lacks a device path cannot be addressed by a PATH, so it is skipped without
      // an error.
      continue;
    }
    size_t Size = DevicePathBytes(Path);
    if (Size == 0) {
      continue;
    }
    const uint8_t *Bytes = static_cast<const uint8_t *>(Path);
    Out.push_back({static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Access),
                   std::vector<uint8_t>(Bytes, Bytes + Size)});
  }
  // LocateHandleBuffer allocates the array from pool and leaves freeing it to its caller; nothing
  // in Out points into it.
  BootServices()->FreePool(Handles);
  return Out;
}

// The first match wins if two handles carry equal paths. The result points into All, which must
// outlive it and must not grow meanwhile.
const Target *FindTarget(const std::vector<Target> &All, const std::vector<uint8_t> &Path) {
  for (const Target &T : All) {
    if (T.Path == Path) {
      return &T;
    }
  }
  return nullptr;
}

enum class Direction { Extract, Route };

/// Checks String and finds the driver of every section; the plan is empty on failure.
EFI_STATUS Plan(const CHAR16 *String, std::u16string *Text, std::vector<ConfigSection> *Sections,
                std::vector<const Target *> *Drivers, std::vector<Target> *All,
                EFI_STRING *Progress) {
  *Text = ReadCallerText(String);
  size_t ErrorPos = 0;
  // ErrorPos counts CHAR16 units from the start of the text, so adding it to String gives the
  // matching place in the caller's string.
  EFI_STATUS Status = ParseConfigString(*Text, Sections, &ErrorPos);
  if (EFI_ERROR(Status)) {
    *Progress = const_cast<CHAR16 *>(String) + ErrorPos;
    return Status;
  }
  *All = Targets();
  for (const ConfigSection &S : *Sections) {
    const Target *T = FindTarget(*All, S.Path);
    if (T == nullptr) {
      *Progress = const_cast<CHAR16 *>(String) + S.GuidBegin;
      Log("hii", "configuration for a PATH no Config Access driver has");
      return EFI_NOT_FOUND;
    }
    Drivers->push_back(T);
  }
  return EFI_SUCCESS;
}

/// Sends every section of String to its driver; Results collects the answers
/// (extract only).
EFI_STATUS Dispatch(Direction Dir, const CHAR16 *String, EFI_STRING *Progress,
                    std::u16string *Results) {
  std::u16string Text;
  std::vector<ConfigSection> Sections;
  std::vector<const Target *> Drivers;
  // Owns the records that Drivers points to, so it has to live until the last driver has been
  // called.
  std::vector<Target> All;
  EFI_STATUS Status = Plan(String, &Text, &Sections, &Drivers, &All, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (size_t I = 0; I < Sections.size(); I++) {
    const ConfigSection &S = Sections[I];
    size_t Length = S.End - S.GuidBegin;
    CHAR16 *Copy = PoolString(std::u16string_view(Text).substr(S.GuidBegin, Length));
    if (Copy == nullptr) {
      *Progress = const_cast<CHAR16 *>(String) + S.GuidBegin;
      return EFI_OUT_OF_RESOURCES;
    }
    // Starts at the beginning of the copy, so a driver that fails without setting it counts as
    // having handled nothing.
    EFI_STRING DriverProgress = Copy;
    EFI_STRING DriverResults = nullptr;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = Drivers[I]->Access;
    Status = Dir == Direction::Extract
                 ? Access->ExtractConfig(Access, Copy, &DriverProgress, &DriverResults)
                 : Access->RouteConfig(Access, Copy, &DriverProgress);
    size_t Done = 0;
    // A driver may hand back null or a stray pointer; only a place within the copy, its end
    // included, can be mapped. For a section starting at unit 40 whose driver stopped at unit 12,
    // the caller sees String + 52; otherwise Done stays 0 and the section's start is reported.
    if (DriverProgress >= Copy && DriverProgress <= Copy + Length) {
      Done = (size_t)(DriverProgress - Copy);
    }
    // Done is already a plain offset here; DriverProgress must not be used once the copy is gone.
    BootServices()->FreePool(Copy);
    if (!EFI_ERROR(Status) && DriverResults != nullptr) {
      std::u16string Part = ReadCallerText(DriverResults);
      // An empty answer is left out, as joining it would leave a stray '&' in the results.
      if (!Part.empty()) {
        *Results += (Results->empty() ? u"" : u"&") + Part;
      }
    }
    // Freed on failure too, since a driver may return a string along with an error status.
    if (DriverResults != nullptr) {
      BootServices()->FreePool(DriverResults);
    }
    // The sections before this one have been handled by their drivers and are not undone; Progress
    // tells the caller how far it got.
    if (EFI_ERROR(Status)) {
      *Progress = const_cast<CHAR16 *>(String) + S.GuidBegin + Done;
      return Status;
    }
  }
  *Progress = const_cast<CHAR16 *>(String) + Text.size();
  return EFI_SUCCESS;
}

// ---- protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI CrExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Request,
                                  EFI_STRING *Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  // A null request is refused here; asking for everything is what CrExportConfig is for.
  if (Request == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string All;
  EFI_STATUS Status = Dispatch(Direction::Extract, Request, Progress, &All);
  // Answers collected before the failure are dropped, and *Results stays null.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Results = PoolString(All);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CrExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *Results) {
  if (Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string All;
  for (const Target &T : Targets()) {
    EFI_STRING Progress = nullptr;
    EFI_STRING Part = nullptr;
    // A driver without storage to show answers with an error; it is left out.
    EFI_STATUS Status = T.Access->ExtractConfig(T.Access, nullptr, &Progress, &Part);
    // There is no Progress to name a failing driver with, so one driver's error does not stop the
    // others. If none answers, the result is an empty string and success.
    if (!EFI_ERROR(Status) && Part != nullptr) {
      std::u16string Text = ReadCallerText(Part);
      if (!Text.empty()) {
        All += (All.empty() ? u"" : u"&") + Text;
      }
    }
    if (Part != nullptr) {
      BootServices()->FreePool(Part);
    }
  }
  *Results = PoolString(All);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CrRouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *,
                                CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Configuration == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  // Dispatch needs somewhere to put answers, but RouteConfig returns none, so this stays empty.
  std::u16string Unused;
  return Dispatch(Direction::Route, Configuration, Progress, &Unused);
}

// Turns each OFFSET and WIDTH pair of the request into a full element with the VALUE read from
// Block. *Config stays null unless the whole request converts.
EFI_STATUS EFIAPI CrBlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *,
                                  CONST EFI_STRING ConfigRequest, CONST UINT8 *Block,
                                  CONST UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (Progress == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Config = nullptr;
  *Progress = ConfigRequest;
  if (ConfigRequest == nullptr || Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text = ReadCallerText(ConfigRequest);
  std::vector<ConfigSection> Sections;
  size_t ErrorPos = 0;
  EFI_STATUS Status = ParseConfigString(Text, &Sections, &ErrorPos);
  if (!EFI_ERROR(Status) && Sections.size() != 1) {
    ErrorPos = Sections[1].Lead;
    Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    *Progress = ConfigRequest + ErrorPos;
    return Status;
  }
  const ConfigSection &S = Sections[0];
  const std::vector<ConfigElement> &Body = S.Body;
  std::u16string Out = Text.substr(0, S.HeaderTextEnd);
  // An index past the last element means that something is missing at the end, so Progress then
  // points to the end of the text.
  auto Fail = [&](size_t Index, EFI_STATUS Why) {
    *Progress = ConfigRequest + (Index < Body.size() ? Body[Index].Lead : Text.size());
    return Why;
  };
  for (size_t I = 0; I < Body.size();) {
    uint64_t Offset = 0;
    uint64_t Width = 0;
    if (Body[I].Label != u"OFFSET") {
      return Fail(I, EFI_INVALID_PARAMETER);
    }
    ParseHexNumber(Body[I].Value, &Offset);
    if (I + 1 >= Body.size() || Body[I + 1].Label != u"WIDTH") {
      return Fail(I + 1, EFI_INVALID_PARAMETER);
    }
    ParseHexNumber(Body[I + 1].Value, &Width);
    if (Width == 0) {
      return Fail(I + 1, EFI_INVALID_PARAMETER);
    }
    // Testing Offset first keeps the subtraction from wrapping, and subtracting avoids a sum that
    // could overflow. With BlockSize 16 and Offset 12, a Width of 4 passes and 5 fails.
    if (Offset > BlockSize || Width > BlockSize - Offset) {
      return Fail(I, EFI_DEVICE_ERROR);
    }
    // The pair is copied as the caller wrote it, so OFFSET=0&WIDTH=2 comes back with the same
    // digits, followed by its VALUE.
    Out += u"&" + Text.substr(Body[I].Begin, Body[I + 1].End - Body[I].Begin) + u"&VALUE=" +
           EncodeHexValue(Block + Offset, (size_t)Width);
    I += 2;
    // A request that carries values already gets them anew from the block.
    if (I < Body.size() && Body[I].Label == u"VALUE") {
      I++;
    }
  }
  *Config = PoolString(Out);
  if (*Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = ConfigRequest + Text.size();
  return EFI_SUCCESS;
}

// A decoded block, held back until all of them have been checked. Lead is the place in the text to
// report if the block does not fit.
struct BlockWrite {
  size_t Lead;
  uint64_t Offset;
  std::vector<uint8_t> Bytes;
};

/// The OFFSET/WIDTH/VALUE blocks of a body; *ErrorIndex names the failing element.
bool CollectBlocks(const std::vector<ConfigElement> &Body, std::vector<BlockWrite> *Out,
                   size_t *ErrorIndex) {
  // Blocks are strict triplets here, while BlockToConfig treats VALUE as optional. When an element
  // is missing at the end, *ErrorIndex equals Body.size(), which the caller has to allow for.
  for (size_t I = 0; I < Body.size(); I += 3) {
    uint64_t Offset = 0;
    uint64_t Width = 0;
    if (Body[I].Label != u"OFFSET" || !Body[I].HasValue ||
        !ParseHexNumber(Body[I].Value, &Offset)) {
      *ErrorIndex = I;
      return false;
    }
    // The upper limit on Width bounds the memory a single block can ask for. The last test catches
    // a sum that wraps: Offset 0xFFFFFFFFFFFFFFFF with Width 1 gives 0.
    if (I + 1 >= Body.size() || Body[I + 1].Label != u"WIDTH" ||
        !ParseHexNumber(Body[I + 1].Value, &Width) || Width == 0 || Width > 0xFFFFFF ||
        Offset + Width < Offset) {
      *ErrorIndex = I + 1;
      return false;
    }
    BlockWrite W{Body[I].Lead, Offset, {}};
    // Width is passed on so that the digits are decoded for the size the block declares.
    if (I + 2 >= Body.size() || Body[I + 2].Label != u"VALUE" ||
        !DecodeHexValue(Body[I + 2].Value, (size_t)Width, &W.Bytes)) {
      *ErrorIndex = I + 2;
      return false;
    }
    Out->push_back(std::move(W));
  }
  return true;
}

// Parses, measures and checks everything before the first byte is written, so a failed call leaves
// Block as it was.
EFI_STATUS EFIAPI CrConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *,
                                  CONST EFI_STRING ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                  EFI_STRING *Progress) {
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigResp;
  if (ConfigResp == nullptr || BlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text = ReadCallerText(ConfigResp);
  size_t ErrorPos = 0;
  std::vector<ConfigElement> Body;
  EFI_STATUS Status;
  if (Text.compare(0, 5, u"GUID=") == 0) {
    // Only the first section applies: ALTCFG sections behind it hold defaults.
    std::vector<ConfigSection> Sections;
    Status = ParseConfigString(Text, &Sections, &ErrorPos);
    if (!EFI_ERROR(Status)) {
      Body = Sections[0].Body;
    }
  } else {
    // A bare body of blocks, without a header.
    Status = SplitConfigElements(Text, &Body, &ErrorPos);
    if (!EFI_ERROR(Status) && Body.empty()) {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  std::vector<BlockWrite> Writes;
  size_t ErrorIndex = 0;
  if (!EFI_ERROR(Status) && !CollectBlocks(Body, &Writes, &ErrorIndex)) {
    ErrorPos = ErrorIndex < Body.size() ? Body[ErrorIndex].Lead : Text.size();
    Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    *Progress = ConfigResp + ErrorPos;
    return Status;
  }
  // The size needed is the furthest end, not the sum: 4 bytes at offset 0 and 2 bytes at offset 8
  // need 10.
  uint64_t Needed = 0;
  for (const BlockWrite &W : Writes) {
    Needed = std::max<uint64_t>(Needed, W.Offset + W.Bytes.size());
  }
  // A null Block asks for the size; the incoming *BlockSize is not looked at in this case.
  if (Block == nullptr && Needed > 0) {
    *BlockSize = (UINTN)Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // A separate pass, so that no block is written when a later one does not fit. The first misfit
  // in string order sets Progress, but the size reported covers all blocks.
  for (const BlockWrite &W : Writes) {
    if (W.Offset + W.Bytes.size() > *BlockSize) {
      *Progress = ConfigResp + W.Lead;
      *BlockSize = (UINTN)Needed;
      return EFI_DEVICE_ERROR;
    }
  }
  // Writes in string order, so where blocks overlap the later one wins. Bytes that no block covers
  // keep their content.
  for (const BlockWrite &W : Writes) {
    memcpy(Block + W.Offset, W.Bytes.data(), W.Bytes.size());
  }
  *Progress = ConfigResp + Text.size();
  return EFI_SUCCESS;
}

// Returns the first section that passes all the filters. Progress is not part of this call, so a
// parse error gives only a status.
EFI_STATUS EFIAPI CrGetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *,
                                 CONST EFI_STRING ConfigResp, CONST EFI_GUID *Guid,
                                 CONST EFI_STRING Name, CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 CONST UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *AltCfgResp = nullptr;
  std::u16string Text = ReadCallerText(ConfigResp);
  std::vector<ConfigSection> Sections;
  size_t ErrorPos = 0;
  if (EFI_ERROR(ParseConfigString(Text, &Sections, &ErrorPos))) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string WantName = Name != nullptr ? ReadCallerText(Name) : u"";
  std::vector<uint8_t> WantPath;
  if (DevicePath != nullptr) {
    size_t Size = DevicePathBytes(DevicePath);
    // A path without a measurable size cannot be compared, so it is refused rather than treated as
    // no filter.
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    const uint8_t *P = reinterpret_cast<const uint8_t *>(DevicePath);
    WantPath.assign(P, P + Size);
  }
  for (const ConfigSection &S : Sections) {
    // A null Guid, Name or DevicePath matches any section, but a null AltCfgId does not: it
    // selects only sections without ALTCFG. A given id needs a section that has ALTCFG with that
    // very number.
    if ((Guid != nullptr && !CompareGuid(Guid, &S.Guid)) ||
        (Name != nullptr && WantName != S.Name) || (DevicePath != nullptr && WantPath != S.Path) ||
        (AltCfgId != nullptr ? !S.HasAltCfg || S.AltCfg != *AltCfgId : S.HasAltCfg)) {
      continue;
    }
    // The storage's header without the ALTCFG element, then the body: a
    // plain response that ConfigToBlock or RouteConfig take as it is.
    std::u16string Out = Text.substr(S.GuidBegin, S.HeaderEnd - S.GuidBegin);
    // The body is one unbroken stretch of the text, so a single substring copies it. The test is
    // needed because front() is not valid on an empty body, and it also avoids a trailing '&'.
    if (!S.Body.empty()) {
      Out += u"&" + Text.substr(S.Body.front().Begin, S.End - S.Body.front().Begin);
    }
    *AltCfgResp = PoolString(Out);
    return *AltCfgResp == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

} // namespace

} // namespace sim::hii

namespace sim {

// Fills the table before installing it, so nobody can find the protocol with null members. The
// table is static because the handle keeps a pointer to it, not a copy. If *Handle is null, the
// boot service creates a new handle and stores it there.
EFI_STATUS InstallHiiConfigRouting(EFI_HANDLE *Handle) {
  using namespace sim::hii;
  mProtocol.ExtractConfig = CrExtractConfig;
  mProtocol.ExportConfig = CrExportConfig;
  mProtocol.RouteConfig = CrRouteConfig;
  mProtocol.BlockToConfig = CrBlockToConfig;
  mProtocol.ConfigToBlock = CrConfigToBlock;
  mProtocol.GetAltConfig = CrGetAltConfig;
  return BootServices()->InstallProtocolInterface(Handle, &gEfiHiiConfigRoutingProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mProtocol);
}

} // namespace sim
