// The variable cache's fixture with pages of questions, for the defaults and
// the save: the engine's own variables at their fixed indexes, a plain
// variable "Tuning" (index 40) and the board's HII varstore "Setup" (30),
// questions on them with standard and manufacturing defaults, and a record
// of every SetVariable and milestone the engine makes.
//
// The IFR parser builds CONTROL_INFO records from the platform's forms; until
// it does, the questions here are built in code (SetupDataBuilder) over
// opcodes this fixture holds.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/vars/Defaults.h"
#include "engine/vars/Save.h"
#include "platform/uefi/HiiIfr.h"
#include "sim/board/LegacyBios.h"
#include "tests/engine/VariableCacheFixture.h"

namespace engine_test {

inline constexpr EFI_GUID kSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
inline constexpr EFI_GUID kHddGuid = {
    0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}};
inline constexpr UINTN kTuning = 40;
inline constexpr uint16_t kTuningVarStore = 0x40;
inline constexpr uint16_t kSetupVarStore = 1;

/// One SetVariable the engine made.
struct VariableWrite {
  std::u16string Name;
  std::vector<uint8_t> Data;
  EFI_STATUS Status;
};

inline std::vector<VariableWrite> *gWrites = nullptr;
inline std::vector<EFI_GUID> *gMilestones = nullptr;
/// Called before each SetVariable is passed on, with its position (from 0).
inline std::function<void(size_t, const std::u16string &)> gBeforeWrite;
inline decltype(EFI_RUNTIME_SERVICES::SetVariable) gRealSetVariable = nullptr;
inline decltype(EFI_BOOT_SERVICES::InstallProtocolInterface) gRealInstall = nullptr;

inline EFI_STATUS EFIAPI RecordingSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes,
                                              UINTN Size, VOID *Data) {
  std::u16string N(Name);
  if (gBeforeWrite) {
    gBeforeWrite(gWrites->size(), N);
  }
  EFI_STATUS Status = gRealSetVariable(Name, Guid, Attributes, Size, Data);
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  gWrites->push_back(
      {N, P == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(P, P + Size), Status});
  return Status;
}

inline EFI_STATUS EFIAPI RecordingInstall(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                          EFI_INTERFACE_TYPE Type, VOID *Interface) {
  if (Interface == nullptr) {
    gMilestones->push_back(*Protocol);
  }
  return gRealInstall(Handle, Protocol, Type, Interface);
}

class SaveTest : public VarCacheTest {
protected:
  void SetUp() override {
    VarCacheTest::SetUp();
    gWrites = &Writes;
    gMilestones = &Milestones;
    gRealSetVariable = St->RuntimeServices->SetVariable;
    St->RuntimeServices->SetVariable = RecordingSetVariable;
    gRealInstall = Bs->InstallProtocolInterface;
    Bs->InstallProtocolInterface = RecordingInstall;
  }

  void TearDown() override {
    St->RuntimeServices->SetVariable = gRealSetVariable;
    Bs->InstallProtocolInterface = gRealInstall;
    gBeforeWrite = nullptr;
    gWrites = nullptr;
    gMilestones = nullptr;
    sim::FailSetVariable(u"");
    VisitedPagesClear();
    VarDefaultsFree();
    SaveSetServices(nullptr);
    VarCacheTest::TearDown();
  }

  /// A question opcode (ONE_OF, NUMERIC, CHECKBOX or PASSWORD) with its size
  /// bits (ONE_OF, NUMERIC) or its maximum characters (PASSWORD).
  const uint8_t *Opcode(uint8_t Op, uint16_t QuestionId, uint16_t VarStoreId, uint16_t Offset,
                        uint8_t SizeOrMax = 0) {
    std::vector<uint8_t> O(Op == EFI_IFR_PASSWORD_OP ? 17 : Op == EFI_IFR_CHECKBOX_OP ? 14 : 18, 0);
    O[0] = Op;
    O[1] = (uint8_t)O.size();
    O[6] = QuestionId & 0xFF;
    O[7] = QuestionId >> 8;
    O[8] = VarStoreId & 0xFF;
    O[9] = VarStoreId >> 8;
    O[10] = Offset & 0xFF;
    O[11] = Offset >> 8;
    if (Op == EFI_IFR_PASSWORD_OP) {
      O[15] = SizeOrMax; // maximum size in characters
    } else if (Op != EFI_IFR_CHECKBOX_OP) {
      O[13] = SizeOrMax; // size bits
    }
    Opcodes.push_back(O);
    return Opcodes.back().data();
  }

  /// A one-byte ONE_OF question of a variable with its two defaults.
  setupdata::Control &Question(uint32_t Variable, uint16_t VarStoreId, uint16_t Offset, uint8_t Mfg,
                               uint8_t Std, uint16_t Width = 1) {
    uint8_t Bits = Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3;
    const uint8_t *Op = Opcode(EFI_IFR_ONE_OF_OP, NextQuestion++, VarStoreId, Offset, Bits);
    setupdata::Control &C = B.AddControl(6);
    C.HiiHandle = PageHandle();
    C.VariableIndex = Variable;
    C.Opcode = (uint64_t)(uintptr_t)Op;
    C.Flags = CONTROL_FLAG_PARSED;
    C.ValueSize = Width;
    C.MfgDefault = setupdata::LittleEndian(Mfg, Width);
    C.StdDefault = setupdata::LittleEndian(Std, Width);
    return C;
  }

  uint64_t PageHandle() const { return (uint64_t)(uintptr_t)sim::PlatformSetupHiiHandle(); }

  /// The standard description plus the engine's variables, "Tuning" and a
  /// page (1) of questions:
  ///   Tuning[0] (std 0x11, mfg 0x21), Tuning[1] (std 0x12, mfg 0x22),
  ///   Timeout (u16: std 7, mfg 9), Setup[CpuFreqChange] (std 1, mfg 0),
  ///   the user password field (PASSWORD, 20 characters at offset 0 of ORNHLXSetup)
  ///   and the quiet-boot byte (offset 80: std 1, mfg 0).
  void DescribePages() {
    Description();
    // LegacyDevOrder under the GUID its store uses.
    for (setupdata::Variable &V : B.Description.Variables) {
      if (V.Index == VARIDX_LEGACY_DEV_ORDER) {
        V.Guid = ORN_LEGACY_DEV_ORDER_GUID;
      }
    }
    B.AddVariable(VARIDX_USER_DEFAULTS, u"UserDefaults", kSettingsGuid, 4).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    B.AddVariable(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kSettingsGuid, ENGINE_SETTINGS_SIZE);
    B.AddVariable(VARIDX_HDD_SECURITY, u"IDESecDev", kHddGuid, 4);
    auto &T = B.AddVariable(kTuning, u"Tuning", kTestVarGuid, 8);
    T.Flags = VARIABLE_FLAG_EFI_VARIABLE;
    T.VarStoreId = kTuningVarStore;
    T.HiiHandle = PageHandle();
    B.AddPage(0, 0x10, 0x30).HiiHandle = PageHandle();
    Question(kTuning, kTuningVarStore, 0, 0x21, 0x11);
    Question(kTuning, kTuningVarStore, 1, 0x22, 0x12);
    Question(VARIDX_TIMEOUT, 0, 0, 9, 7, 2);
    Question(kSetup, kSetupVarStore, 0, 0, 1);
    setupdata::Control &Pw = B.AddControl(0x0D);
    Pw.HiiHandle = PageHandle();
    Pw.VariableIndex = VARIDX_ENGINE_SETTINGS;
    Pw.Opcode = (uint64_t)(uintptr_t)Opcode(EFI_IFR_PASSWORD_OP, NextQuestion++, 0, 0, 20);
    Pw.ValueSize = 0; // the parser gives a password question no default
    Question(VARIDX_ENGINE_SETTINGS, 0, 80, 0, 1);
  }

  /// Stores the values every save test starts from.
  void PutStartValues() {
    Put(u"Tuning", kTestVarGuid, {1, 2, 3, 4, 5, 6, 7, 8});
    Put(u"Timeout", kGlobalGuid, {3, 0});
    std::vector<uint8_t> Settings(ENGINE_SETTINGS_SIZE, 0);
    Settings[0] = 'O';
    Settings[2] = 'L';
    Settings[4] = 'D';
    Put(u"ORNHLXSetup", kSettingsGuid, Settings);
  }

  /// Names of the recorded writes, in order.
  std::vector<std::u16string> WrittenNames() const {
    std::vector<std::u16string> Names;
    for (const VariableWrite &W : Writes) {
      Names.push_back(W.Name);
    }
    return Names;
  }

  size_t MilestoneCount(const EFI_GUID &Guid) const {
    size_t Count = 0;
    for (const EFI_GUID &G : Milestones) {
      Count += std::memcmp(&G, &Guid, sizeof(G)) == 0 ? 1 : 0;
    }
    return Count;
  }

  /// A CSM with BBS entries 0 (floppy), 1 and 2 (hard disks) and 3 (CD-ROM);
  /// entries 1-3 name handles with a vendor device path each.
  void InstallLegacyDevices() {
    std::vector<BBS_TABLE> Bbs = {sim::MakeBbsEntry(BBS_FLOPPY, nullptr)};
    const uint16_t Types[] = {BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM};
    for (uint16_t Type : Types) {
      std::vector<uint8_t> Path = {0x01, 0x04, 20, 0};
      for (int I = 0; I < 16; I++) {
        Path.push_back((uint8_t)(0x30 + DevicePaths.size() * 16 + I));
      }
      Path.insert(Path.end(), {0x7F, 0xFF, 4, 0});
      DevicePaths.push_back(Path);
      EFI_HANDLE Handle = nullptr;
      ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid,
                                             EFI_NATIVE_INTERFACE, DevicePaths.back().data()),
                EFI_SUCCESS);
      Bbs.push_back(sim::MakeBbsEntry(Type, Handle));
    }
    sim::LegacyBiosOptions Options;
    Options.Bbs = Bbs;
    ASSERT_EQ(sim::InstallLegacyBios(Options), EFI_SUCCESS);
  }

  /// A LegacyDevOrder group: {u32 type, u16 length, the BBS indexes}.
  static std::vector<uint8_t> Group(uint32_t Type, std::initializer_list<uint16_t> Indexes) {
    std::vector<uint8_t> G = {(uint8_t)Type, 0, 0, 0, (uint8_t)(2 + 2 * Indexes.size()), 0};
    for (uint16_t I : Indexes) {
      G.push_back(I & 0xFF);
      G.push_back(I >> 8);
    }
    return G;
  }

  static std::vector<uint8_t> Entry(const VAR_CACHE_ENTRY *Array, UINTN Index) {
    const VAR_CACHE_ENTRY &E = Array[Index];
    const uint8_t *P = static_cast<const uint8_t *>(E.Buffer);
    return P == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(P, P + E.Size);
  }

  std::deque<std::vector<uint8_t>> Opcodes;
  std::deque<std::vector<uint8_t>> DevicePaths;
  uint16_t NextQuestion = 0x100;
  std::vector<VariableWrite> Writes;
  std::vector<EFI_GUID> Milestones;
};

} // namespace engine_test
