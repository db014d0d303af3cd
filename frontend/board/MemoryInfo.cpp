// Two of the memory controllers the board's CPUs have: type 1 is reached
// through PCI configuration functions of device 0x18 (one channel at a time,
// selected in function 1), types 2 to 5 through the system management
// network, one controller per channel.
#include "frontend/board/MemoryInfo.h"

#include "engine/SupportLib.h"
#include "engine/ui/BrowserControls.h"
#include "frontend/board/BoardInfo.h"
#include "frontend/services/SetupServices.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/RailVoltage.h"
#include "platform/uefi/SetupVariable.h"

// Turns a platform question's prompt id into the text of its memory read-out, and keeps the memory
// profile choice in step with two overclocking bytes. For read-outs,
// BoardInfoClassifyMemoryQuestion comes first: it probes both channels and stores the result in
// mChannelA and mChannelB, which BoardInfoGetMemoryStatusText later trusts when it picks the
// reader for the board type. The readers look the prompt up in a table of register, mask and shift
// and format the field. For the choice, a remembered copy of the two bytes lets
// SyncMemoryProfileChoice notice that they were changed by other means than a profile.
EFI_GUID gOcmrSettingsGuid = {
    0xC05FBA7D, 0x7A92, 0x49E0, {0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03}};

namespace {

// Marks the remembered pair as not taken yet; it lies outside the 0 and 1 that
// ApplyMemoryProfileChoice writes.
constexpr UINT8 kNotSet = 0xFF;
UINT8 mRememberedAutomatic = kNotSet;
UINT8 mRememberedSelect = kNotSet;
// Written by BoardInfoClassifyMemoryQuestion and read by BoardInfoGetMemoryStatusText; until the
// first classification both channels count as absent and their texts are empty.
BOOLEAN mChannelA = FALSE;
BOOLEAN mChannelB = FALSE;

constexpr UINT64 kEcamBase = 0xF8000000;
constexpr UINT32 kSmnIndex = 0xB8;
constexpr UINT32 kSmnData = 0xBC;
constexpr UINT32 kSmnLowChannel = 0x50000;
constexpr UINT32 kSmnHighChannel = 0x150000;
constexpr UINT32 kDctSelect = 0x10C;
constexpr UINT32 kIndirectIndex = 0x98;
constexpr UINT32 kIndirectData = 0x9C;
constexpr UINT32 kIndirectReady = 0x80000000u;

// One read-out field: the register value is shifted right first and masked afterwards, so Mask is
// given for the field at bit 0.
struct FIELD {
  UINT16 PromptId;
  UINT16 Register;
  UINT16 Mask;
  UINT8 ShiftA;
  UINT8 ShiftB; ///< channel B's shift where a register holds both channels
};

#define F(Id, Reg, Mask, Shift)                                                                    \
  { Id, Reg, Mask, Shift, Shift }

// Rows with one shift serve both channels, because SelectDct has already switched the registers to
// the wanted one. The two rows written out in full hold both channels in one register: prompt 2230
// takes channel A from bits 0-7 and channel B from bits 8-15, prompt 2050 takes them from bits
// 0-10 and 16-26.
const FIELD mType1Fields[] = {
    F(2038, 0x200, 0x1F, 0),   F(2040, 0x200, 0x1F, 8),   F(2042, 0x200, 0x1F, 16),
    F(2044, 0x200, 0x3F, 24),  F(2046, 0x204, 0x7F, 0),   F(2147, 0x204, 0xF, 8),
    F(2153, 0x204, 0xF, 12),   F(2151, 0x204, 0x3F, 16),  F(2145, 0x204, 0xF, 24),
    F(2218, 0x208, 0xFFFF, 0), F(2216, 0x208, 0x3FF, 20), F(2143, 0x20C, 0x1F, 0),
    F(2048, 0x20C, 0xF, 8),    F(2155, 0x20C, 0xF, 12),   F(2214, 0x20C, 0x7FF, 20),
    F(2212, 0x214, 0xF, 0),    F(2210, 0x214, 0xF, 8),    F(2208, 0x214, 0xF, 16),
    F(2173, 0x218, 0xF, 0),    F(2171, 0x218, 0xF, 8),    F(2169, 0x218, 0xF, 16),
    F(2167, 0x218, 0xF, 24),   F(2165, 0x218, 0x3, 30),   F(2181, 0x21C, 0x1F, 8),
    F(2179, 0x21C, 0x1F, 16),  F(2177, 0x21C, 0xF, 24),   F(2175, 0x21C, 0xF, 28),
    F(2222, 0x220, 0xF, 0),    F(2220, 0x220, 0x3F, 8),   F(2228, 0x224, 0x1F, 0),
    F(2226, 0x224, 0xF, 8),    F(2224, 0x224, 0xFF, 24),  {2230, 0x228, 0xFF, 0, 8},
    F(2149, 0x22C, 0x1F, 0),   F(2234, 0x22C, 0xFF, 24),  {2050, 0x2A0, 0x7FF, 0, 16},
    F(2206, 0x094, 0x1, 15),   F(2106, 0x094, 0x1, 20),
};

// Offsets are relative to the channel's base from ChannelBase. Several prompts may share a field,
// such as 2147 and 2238, and one register may be packed full: 0x260 holds fields of 11, 11 and 10
// bits at shifts 0, 11 and 22, which makes 32.
const FIELD mSmnFields[] = {
    F(2038, 0x204, 0x3F, 0),   F(2044, 0x204, 0x7F, 8),   F(2183, 0x204, 0x3F, 16),
    F(2185, 0x204, 0x3F, 24),  F(2236, 0x208, 0xFF, 0),   F(2042, 0x208, 0x3F, 16),
    F(2147, 0x20C, 0x1F, 0),   F(2238, 0x20C, 0x1F, 0),   F(2153, 0x20C, 0x1F, 8),
    F(2240, 0x20C, 0x1F, 8),   F(2264, 0x20C, 0x1F, 24),  F(2242, 0x210, 0x7F, 0),
    F(2262, 0x214, 0x3F, 0),   F(2244, 0x214, 0x1F, 8),   F(2246, 0x214, 0x7F, 16),
    F(2248, 0x218, 0x7F, 0),   F(2250, 0x21C, 0xFFF, 20), F(2280, 0x220, 0xF, 0),
    F(2278, 0x220, 0xF, 8),    F(2276, 0x220, 0xF, 16),   F(2252, 0x220, 0xF, 24),
    F(2274, 0x224, 0xF, 0),    F(2272, 0x224, 0xF, 8),    F(2270, 0x224, 0xF, 16),
    F(2254, 0x224, 0xF, 24),   F(2268, 0x228, 0xF, 0),    F(2266, 0x228, 0x1F, 8),
    F(2282, 0x254, 0x1F, 24),  F(2256, 0x260, 0x7FF, 0),  F(2258, 0x260, 0x7FF, 11),
    F(2260, 0x260, 0x3FF, 22),
};

#undef F

// This field is one bit wide and is shown one higher than stored, so 0 reads as 1 and 1 as 2.
constexpr UINT16 kPlusOnePrompt = 2106;

struct IMPEDANCE {
  UINT16 PromptId;
  UINT32 Index;
  UINT8 Mask;
};

// These values sit behind the indirect port, so Index goes through ReadIndirect and is not a
// register offset. ImpedanceText splits the rows by prompt id: up to 2111 they use
// mDriveStrengths, above that mTerminations. A new row must fit that split.
const IMPEDANCE mImpedances[] = {
    {2108, 0x3041, 0x3F},  {2109, 0x209041, 0x3F}, {2110, 0x4041, 0x3F}, {2111, 0x102041, 0x3F},
    {2112, 0x10041, 0x7F}, {2113, 0x18041, 0x7F},  {2114, 0x1B04D, 0xF},
};

struct IMPEDANCE_TEXT {
  UINT8 Value;
  const CHAR16 *Text;
};

// The texts are five characters wide, like the "%5d" of the plain fields, so the read-outs line
// up.
const IMPEDANCE_TEXT mDriveStrengths[] = {{0, u"    0"}, {1, u"  120"},  {3, u"   60"},
                                          {7, u"   40"}, {15, u"   30"}, {31, u"   24"},
                                          {63, u"   20"}};

const IMPEDANCE_TEXT mTerminations[] = {
    {0, u"    0"},   {1, u"  480"},   {4, u"  240"},   {5, u"  160"},   {12, u"  120"},
    {13, u"   96"},  {15, u"   80"},  {21, u"   68"},  {48, u"   60"},  {49, u" 53.3"},
    {52, u"   48"},  {53, u" 43.6"},  {112, u"   40"}, {113, u" 36.9"}, {116, u" 34.3"},
    {117, u"   32"}, {124, u"   30"}, {125, u" 28.2"}, {127, u" 26.7"},
};

// A linear search in which the first matching row wins. It works for any table whose rows have a
// PromptId, including gVelkRailVoltages, and the array reference gives it the length.
template <typename T, UINTN N> const T *FindPrompt(const T (&Table)[N], UINT16 PromptId) {
  for (const T &Row : Table) {
    if (Row.PromptId == PromptId) {
      return &Row;
    }
  }
  return nullptr;
}

/// The "Setup" and overclocking buffers, both long enough for the bytes used.
BOOLEAN FindChoiceBuffers(UINT8 **Setup, UINT8 **Ocmr) {
  UINTN SetupSize = 0, OcmrSize = 0;
  // The size checks are part of the contract: callers index both buffers without checking again.
  // The && chain stops at the first failure, so the pointers may be used only after TRUE.
  return !EFI_ERROR(
             SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, Setup, &SetupSize)) &&
         SetupSize > SETUP_MEMORY_PROFILE_CHOICE &&
         !EFI_ERROR(SetupServicesFindVariable(u"VARSTORE_OCMR_SETTINGS_NAME", &gOcmrSettingsGuid,
                                              Ocmr, &OcmrSize)) &&
         OcmrSize > OCMR_AUTOMATIC;
}

// ---- type 1: device 0x18 ---------------------------------------------------------

UINT64 Device18(UINT32 Function, UINT32 Register) {
  // The memory-mapped configuration address on bus 0: device at bit 15, function at bit 12,
  // register below. Function 2, register 0x200 gives 0xF8000000 + 0xC0000 + 0x2000 + 0x200 =
  // 0xF80C2200.
  return kEcamBase + (0x18u << 15) + (Function << 12) + Register;
}

// Later reads of the per-channel registers in function 2 depend on this selection, which stays in
// force until the next call. The low three bits are replaced and the rest of the register is
// written back as read.
VOID SelectDct(UINT32 Channel) {
  UINT32 Value = MmioRead32(Device18(1, kDctSelect));
  MmioWrite32(Device18(1, kDctSelect), (Value & ~7u) | (Channel & 1));
}

// A channel counts as present when either of two registers is non-zero. The call leaves that
// channel selected, so a later reader has to select its own again.
BOOLEAN DctPresent(UINT32 Channel) {
  SelectDct(Channel);
  return MmioRead32(Device18(2, 0x40)) != 0 || MmioRead32(Device18(2, 0x48)) != 0;
}

/// The indirect port's data; FALSE when the ready bit never comes.
BOOLEAN ReadIndirect(UINT32 Index, UINT32 *Data) {
  // Writing the index starts the access; the data register may be read only once the ready bit
  // shows up in the index register. The poll limit keeps a port that does not answer from hanging
  // the page, and *Data is then left untouched.
  MmioWrite32(Device18(2, kIndirectIndex), Index);
  for (UINTN Poll = 0; Poll < MEMORY_INDIRECT_PORT_POLLS; Poll++) {
    if ((MmioRead32(Device18(2, kIndirectIndex)) & kIndirectReady) != 0) {
      *Data = MmioRead32(Device18(2, kIndirectData));
      return TRUE;
    }
  }
  return FALSE;
}

// Value must already be masked. An encoding missing from the table reads as "    0", the same text
// as encoding 0. For prompt 2108, data 0x47 masked with 0x3F is 7, which gives "   40".
const CHAR16 *ImpedanceText(UINT16 PromptId, UINT32 Value) {
  BOOLEAN Strength = PromptId <= 2111;
  const IMPEDANCE_TEXT *Rows = Strength ? mDriveStrengths : mTerminations;
  UINTN Count = Strength ? sizeof(mDriveStrengths) / sizeof(mDriveStrengths[0])
                         : sizeof(mTerminations) / sizeof(mTerminations[0]);
  for (UINTN I = 0; I < Count; I++) {
    if (Rows[I].Value == Value) {
      return Rows[I].Text;
    }
  }
  return u"    0";
}

CHAR16 *Type1Text(UINT16 PromptId, UINT8 Kind) {
  // Kind doubles as the channel number here: MEMORY_READOUT_CHANNEL_A is 0 and
  // MEMORY_READOUT_CHANNEL_B is 1. The selection must come before either kind of read below.
  SelectDct(Kind);
  const IMPEDANCE *Impedance = FindPrompt(mImpedances, PromptId);
  if (Impedance != nullptr) {
    UINT32 Data = 0;
    if (!ReadIndirect(Impedance->Index, &Data)) {
      return BoardFormatText(u"");
    }
    return BoardFormatText(u"%s", ImpedanceText(PromptId, Data & Impedance->Mask));
  }
  const FIELD *Field = FindPrompt(mType1Fields, PromptId);
  if (Field == nullptr) {
    return BoardFormatText(u"");
  }
  UINT32 Value = MmioRead32(Device18(2, Field->Register));
  // For prompt 2040 (shift 8, mask 0x1F) a register value of 0x0B0D gives 0x0B, shown as "   11".
  Value =
      (Value >> (Kind == MEMORY_READOUT_CHANNEL_A ? Field->ShiftA : Field->ShiftB)) & Field->Mask;
  if (PromptId == kPlusOnePrompt) {
    Value++;
  }
  return BoardFormatText(u"%5d", (INT32)Value);
}

// ---- types 2 to 5: the system management network ----------------------------------

UINT32 SmnRead(UINT32 Address) {
  // An index and data pair: the data register answers for the address written last, so the write
  // must directly precede the read.
  PciWrite32(PCI_LIB_ADDRESS(0, 0, 0, kSmnIndex), Address);
  return PciRead32(PCI_LIB_ADDRESS(0, 0, 0, kSmnData));
}

// Types 2 and 5 have channel A at the high base, types 3 and 4 at the low one. Comparing the two
// flags covers all four cases: type 3 with channel A is FALSE against TRUE, hence the low base.
// BoardInfoClassifyMemoryQuestion uses the same mapping for its presence flags, so the two must
// change together.
UINT32 ChannelBase(UINT8 Type, UINT8 Kind) {
  BOOLEAN HighIsA = Type == 2 || Type == 5;
  BOOLEAN WantA = Kind == MEMORY_READOUT_CHANNEL_A;
  return HighIsA == WantA ? kSmnHighChannel : kSmnLowChannel;
}

CHAR16 *SmnText(UINT8 Type, UINT16 PromptId, UINT8 Kind) {
  const FIELD *Field = FindPrompt(mSmnFields, PromptId);
  if (Field == nullptr) {
    return BoardFormatText(u"");
  }
  // ShiftA serves both channels, since each has its own controller and the base address already
  // makes the difference.
  UINT32 Value =
      (SmnRead(ChannelBase(Type, Kind) + Field->Register) >> Field->ShiftA) & Field->Mask;
  return BoardFormatText(u"%5d", (INT32)Value);
}

CHAR16 *RailText(UINT16 PromptId) {
  const VELK_RAIL_VOLTAGE_ENTRY *Rail = FindPrompt(gVelkRailVoltages, PromptId);
  UINT64 MilliVolts = 0;
  VOID *Interface = nullptr;
  // Every failure on the way, from an unknown prompt to a missing protocol, leaves MilliVolts at
  // 0.
  if (Rail != nullptr &&
      !EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&Rail->Guid), nullptr, &Interface)) &&
      Interface != nullptr) {
    auto *Protocol = static_cast<VELK_RAIL_VOLTAGE_PROTOCOL *>(Interface);
    if (Protocol->GetVoltage == nullptr || EFI_ERROR(Protocol->GetVoltage(&MilliVolts))) {
      // A failed call may have stored something in MilliVolts, so it is cleared again.
      MilliVolts = 0;
    }
  }
  // Volts and the remaining millivolts as three digits; no rail reads "0.000V".
  return BoardFormatText(u"%d.%03dV", (INT32)(MilliVolts / 1000), (INT32)(MilliVolts % 1000));
}

BOOLEAN IsSmnType(UINT8 Type) {
  return Type >= 2 && Type <= 5;
}

} // namespace

EFI_STATUS GetMemoryProfileChoice(UINT8 *Choice, UINT8 *Count) {
  UINT8 *Setup = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The byte at offset 452 needs a buffer of at least 453 bytes.
  if (Size <= SETUP_MEMORY_PROFILE_CHOICE) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Choice != nullptr) {
    *Choice = Setup[SETUP_MEMORY_PROFILE_CHOICE];
  }
  if (Count != nullptr) {
    *Count = MEMORY_PROFILE_CHOICE_COUNT;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetMemoryProfileChoice(UINT8 Choice) {
  UINT8 Current = 0;
  EFI_STATUS Status = GetMemoryProfileChoice(&Current, nullptr);
  // An unchanged choice returns here with EFI_SUCCESS, so it does not ask for a reset.
  if (EFI_ERROR(Status) || Current == Choice) {
    return Status;
  }
  UINT8 *Setup = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &Size))) {
    return EFI_NOT_FOUND;
  }
  // The byte is stored before ApplyMemoryProfileChoice runs, because that function takes the
  // choice from "Setup" and not from an argument.
  Setup[SETUP_MEMORY_PROFILE_CHOICE] = Choice;
  ApplyMemoryProfileChoice();
  gResetOnExit = TRUE;
  return EFI_SUCCESS;
}

VOID ApplyMemoryProfileChoice(VOID) {
  UINT8 *Setup = nullptr;
  UINT8 *Ocmr = nullptr;
  if (!FindChoiceBuffers(&Setup, &Ocmr)) {
    return;
  }
  // Choice 0 gives automatic 1 and select 0, choice 1 gives 0 and 0, choice 2 gives 0 and 1.
  // Manual leaves the overclocking bytes and the remembered pair as they are.
  switch (Setup[SETUP_MEMORY_PROFILE_CHOICE]) {
  case 0:
    Ocmr[OCMR_AUTOMATIC] = 1;
    Ocmr[OCMR_PROFILE_SELECT] = 0;
    break;
  case 1:
    Ocmr[OCMR_AUTOMATIC] = 0;
    Ocmr[OCMR_PROFILE_SELECT] = 0;
    break;
  case 2:
    Ocmr[OCMR_AUTOMATIC] = 0;
    Ocmr[OCMR_PROFILE_SELECT] = 1;
    break;
  default:
    return;
  }
  // Remembering what was just written keeps the next SyncMemoryProfileChoice from taking the
  // profile's own change for a manual one.
  mRememberedAutomatic = Ocmr[OCMR_AUTOMATIC];
  mRememberedSelect = Ocmr[OCMR_PROFILE_SELECT];
}

VOID SyncMemoryProfileChoice(VOID) {
  UINT8 *Setup = nullptr;
  UINT8 *Ocmr = nullptr;
  if (!FindChoiceBuffers(&Setup, &Ocmr)) {
    return;
  }
  // The first call has nothing to compare with, so it adopts the current bytes and leaves the
  // choice alone.
  if (mRememberedAutomatic == kNotSet || mRememberedSelect == kNotSet) {
    mRememberedAutomatic = Ocmr[OCMR_AUTOMATIC];
    mRememberedSelect = Ocmr[OCMR_PROFILE_SELECT];
  }
  // After choice 2 the remembered pair is 0 and 1; setting the select byte back to 0 makes it
  // differ and turns the choice to manual. The remembered pair is not updated here, and restoring
  // the old bytes does not bring the profile back.
  if (Ocmr[OCMR_AUTOMATIC] != mRememberedAutomatic ||
      Ocmr[OCMR_PROFILE_SELECT] != mRememberedSelect) {
    Setup[SETUP_MEMORY_PROFILE_CHOICE] = MEMORY_PROFILE_MANUAL;
  }
}

VOID RememberMemoryProfileSettings(VOID) {
  UINT8 *Setup = nullptr;
  UINT8 *Ocmr = nullptr;
  if (!FindChoiceBuffers(&Setup, &Ocmr)) {
    return;
  }
  mRememberedAutomatic = Ocmr[OCMR_AUTOMATIC];
  mRememberedSelect = Ocmr[OCMR_PROFILE_SELECT];
}

BOOLEAN IsPageAnimationEnabled(VOID) {
  UINT8 *Setup = nullptr;
  UINTN Size = 0;
  return !EFI_ERROR(SetupServicesFindVariable(u"Setup", &gOrnSetupVariableGuid, &Setup, &Size)) &&
         Size > SETUP_PAGE_ANIMATION && Setup[SETUP_PAGE_ANIMATION] == 0;
}

BOOLEAN BoardInfoClassifyMemoryQuestion(UINT16 PromptId, UINT8 *Flag) {
  UINT8 Type = 0;
  if (EFI_ERROR(PlatformReadBoardType(&Type, nullptr))) {
    Type = 0; // no register table applies
  }
  BOOLEAN Register = FALSE;
  if (Type == 1) {
    // DctPresent changes the selected channel, so after these two calls channel B is the selected
    // one.
    mChannelA = DctPresent(0);
    mChannelB = DctPresent(1);
    Register = FindPrompt(mType1Fields, PromptId) != nullptr ||
               FindPrompt(mImpedances, PromptId) != nullptr;
  } else if (IsSmnType(Type)) {
    // A channel counts as present when any of the low seven bits of its register 0x200 is set.
    BOOLEAN Low = (SmnRead(kSmnLowChannel + 0x200) & 0x7F) != 0;
    BOOLEAN High = (SmnRead(kSmnHighChannel + 0x200) & 0x7F) != 0;
    BOOLEAN HighIsA = Type == 2 || Type == 5;
    mChannelA = HighIsA ? High : Low;
    mChannelB = HighIsA ? Low : High;
    Register = FindPrompt(mSmnFields, PromptId) != nullptr;
  } else {
    // Clears flags left by an earlier call, so that no channel text is produced for a board type
    // without a register table.
    mChannelA = mChannelB = FALSE;
  }
  if (Register) {
    if (Flag != nullptr) {
      *Flag = MEMORY_QUESTION_REGISTER;
    }
    return TRUE;
  }
  // Rails are tried last, so a prompt found in a register table is reported as a register. They do
  // not depend on the board type.
  if (FindPrompt(gVelkRailVoltages, PromptId) != nullptr) {
    if (Flag != nullptr) {
      *Flag = MEMORY_QUESTION_RAIL;
    }
    return TRUE;
  }
  return FALSE;
}

VOID BoardInfoGetMemoryStatusText(UINT16 PromptId, UINT8 Kind, CHAR16 **Text) {
  if (Text == nullptr) {
    return;
  }
  // The old text is freed before anything else, so *Text must be NULL or a pool text on entry.
  FreeAndNull(Text);
  // The rail and zero kinds are answered before the channel check, since they need neither a
  // channel nor a board type.
  if (Kind == MEMORY_READOUT_RAIL) {
    *Text = RailText(PromptId);
    return;
  }
  if (Kind == MEMORY_READOUT_ZERO) {
    *Text = BoardFormatText(u"%3d", 0);
    return;
  }
  BOOLEAN Channel = Kind == MEMORY_READOUT_CHANNEL_A || Kind == MEMORY_READOUT_CHANNEL_B;
  BOOLEAN Present = Kind == MEMORY_READOUT_CHANNEL_A ? mChannelA : mChannelB;
  UINT8 Type = 0;
  // Kinds 2 and 3 end here with an empty text, as do absent channels. Testing Channel first
  // matters, because Present falls back to channel B's flag for any kind other than A.
  if (!Channel || !Present || EFI_ERROR(PlatformReadBoardType(&Type, nullptr))) {
    *Text = BoardFormatText(u"");
    return;
  }
  if (Type == 1) {
    *Text = Type1Text(PromptId, Kind);
  } else if (IsSmnType(Type)) {
    *Text = SmnText(Type, PromptId, Kind);
  } else {
    *Text = BoardFormatText(u"");
  }
}
