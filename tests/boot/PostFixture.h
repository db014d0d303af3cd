// The engine link of the fixture chain, setup data with the variables the POST
// handshake reads (Timeout, the engine settings, BootOrder, LegacyDevOrder)
// and pages of the classes the boot-flow table names, and a hook table whose
// rows record what the handshake does: the key check runs a scripted key
// list on the virtual clock, the setup entry is a recorder the test controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boot/post/BootFlow.h"
#include "engine/Services.h"
#include "boot/BootHooks.h"
#include "boot/LanguageList.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace post_test {

inline constexpr EFI_GUID kEngineFormSet = {
    0xCCABC0B2, 0x811A, 0x4DE8, {0x8A, 0x4B, 0xF3, 0xF9, 0x5C, 0xCB, 0xC5, 0x0D}};
using support::kGlobalGuid;
inline constexpr EFI_GUID kEngineVarGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
inline constexpr EFI_GUID kFormSetB = {
    0x0B0B0B0B, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
inline constexpr EFI_GUID kFormSetC = {
    0x0C0C0C0C, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}};
inline constexpr EFI_GUID kFormSetD = {
    0x0D0D0D0D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x68}};

using support::kNvBsRt;

// Page indexes of the setup data below.
inline constexpr uint32_t kPageFlashUpdate = 1; // class 1, form 0x2714
inline constexpr uint32_t kPageF00C = 2;        // class 0xF00C, form 1
inline constexpr uint32_t kPage40 = 3;          // class 0x40, form 1

/// One scripted key: at virtual time At (100 ns) the key check makes this request.
struct ScriptedKey {
  uint64_t At = 0;
  bool Setup = false;
  uint32_t Flow = 0;
};

/// What the hooks, the milestones and the setup entry saw, in order.
struct Recorder {
  std::vector<std::string> Steps;
  std::vector<uint64_t> Times; // Now100ns() of each step
  std::vector<ScriptedKey> Keys;
  size_t KeyChecks = 0;
  std::function<EFI_STATUS()> OnSetup; // default: records and returns EFI_SUCCESS
  std::function<void()> OnBeforeBoot;

  void Add(const std::string &Step) {
    Steps.push_back(Step);
    Times.push_back(sim::Now100ns());
  }
  uint64_t TimeOf(const std::string &Step) const {
    for (size_t I = 0; I < Steps.size(); I++) {
      if (Steps[I] == Step) {
        return Times[I];
      }
    }
    return UINT64_MAX;
  }
  size_t Count(const std::string &Step) const {
    size_t N = 0;
    for (const std::string &S : Steps) {
      N += S == Step;
    }
    return N;
  }
};

inline Recorder *gRecorder = nullptr;

inline EFI_STATUS EFIAPI TestKeys(IN VOID *, IN VOID *) {
  gRecorder->KeyChecks++;
  if (gEnterSetup || gPendingBootFlow != 0) {
    return EFI_SUCCESS;
  }
  for (auto It = gRecorder->Keys.begin(); It != gRecorder->Keys.end(); ++It) {
    if (sim::Now100ns() >= It->At) {
      if (It->Setup) {
        gEnterSetup = TRUE;
      }
      if (It->Flow != 0) {
        gPendingBootFlow = It->Flow;
      }
      gRecorder->Add(It->Setup ? "key setup" : "key flow " + std::to_string(It->Flow));
      gRecorder->Keys.erase(It);
      break;
    }
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI TestHandshakeHook(VOID) {
  gRecorder->Add("hook handshake");
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI TestBeforeBoot(VOID) {
  gRecorder->Add("hook before boot state " + std::to_string(gPostState));
  if (gRecorder->OnBeforeBoot) {
    gRecorder->OnBeforeBoot();
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI TestSetupEntry(VOID) {
  gRecorder->Add("setup depth " + std::to_string(gBootFlowDepth) + " state " +
                 std::to_string(gPostState));
  return gRecorder->OnSetup ? gRecorder->OnSetup() : EFI_SUCCESS;
}

inline const UINT64 kTestHookTable[] = {
    HOOK_ENTRY(HOOK_POST_HANDSHAKE, HookPostHandshake),
    HOOK_IMPL(HOOK_ROUTINE, TestHandshakeHook),
    HOOK_ENTRY(HOOK_CHECK_POST_KEYS, HookCheckPostKeys),
    HOOK_IMPL(HOOK_ARGS_ROUTINE, TestKeys),
    HOOK_ENTRY(HOOK_BEFORE_BOOT, HookBeforeBoot),
    HOOK_IMPL(HOOK_ROUTINE, TestBeforeBoot),
    // The password and logo hooks have rows without implementations: nothing runs.
    HOOK_ENTRY(HOOK_POST_PASSWORD, HookPostPassword),
    HOOK_ENTRY(HOOK_SHOW_POST_LOGO, HookShowPostLogo),
    HOOK_TABLE_END,
    HOOK_ADDRESS(HookEmptyMethod),
    0,
};

struct Milestone {
  const EFI_GUID *Guid;
  const char *Name;
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
};

inline VOID EFIAPI OnMilestone(EFI_EVENT, VOID *Context) {
  gRecorder->Add(static_cast<Milestone *>(Context)->Name);
}

/// Ends the handshake from inside (the board's way: the boot is over).
[[noreturn]] inline void StopHandshake(const std::string &Why) {
  sim::EndBoot(sim::BootEnded::Halted, Why);
}

class PostTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    gRecorder = &Rec;
    HookSetTable(kTestHookTable);
    UseSetupEntry(TestSetupEntry);
    for (Milestone &M : Milestones) {
      ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnMilestone, &M, &M.Event),
                EFI_SUCCESS);
      ASSERT_EQ(
          Bs->RegisterProtocolNotify(const_cast<EFI_GUID *>(M.Guid), M.Event, &M.Registration),
          EFI_SUCCESS);
    }
    // The engine settings are whole, so the handshake does not rebuild them.
    Put(u"ORNHLXSetup", kEngineVarGuid, std::vector<uint8_t>(81, 0));
  }

  /// Makes Entry the setup the handshake enters, as the driver entry does.
  static void UseSetupEntry(EFI_STATUS(EFIAPI *Entry)(VOID)) {
    ENGINE_FRONTEND_SERVICES FrontEnd = {};
    FrontEnd.RunSetup = Entry;
    EngineSetFrontEndServices(&FrontEnd);
  }

  void TearDown() override {
    if (StepHook != 0) {
      sim::RemovePollHook(StepHook);
    }
    for (Milestone &M : Milestones) {
      if (M.Event != nullptr) {
        Bs->CloseEvent(M.Event);
      }
    }
    if (gKeyPollTimer != nullptr) {
      Bs->CloseEvent(gKeyPollTimer);
      gKeyPollTimer = nullptr;
    }
    HookSetTable(nullptr);
    EngineSetFrontEndServices(nullptr);
    BootFreeLanguages();
    gRecorder = nullptr;
    EngineTest::TearDown();
  }

  /// Setup data: the fixed variables and a page per class the table names.
  void LoadSetupData() {
    setupdata::SetupDataBuilder B(kEngineFormSet);
    B.Screen(3, 4);
    B.AddFormSet(kEngineFormSet);
    B.AddFormSet(kFormSetB, 1, 0, 0x100);
    B.AddFormSet(kFormSetC, 0xF00C, 0, 0x100);
    B.AddFormSet(kFormSetD, 0x40, 0, 0x100);
    B.AddVariable(VARIDX_TIMEOUT, u"Timeout", kGlobalGuid, 2).Flags = VARIABLE_FLAG_EFI_VARIABLE;
    B.AddVariable(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kEngineVarGuid, 81).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    B.AddVariable(VARIDX_BOOT_ORDER, u"BootOrder", kGlobalGuid, 0).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    B.AddVariable(VARIDX_LEGACY_DEV_ORDER, u"LegacyDevOrder", kEngineVarGuid, 0).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    B.AddPage(0, 1, 2);
    B.AddPage(1, 0x2714, 2);
    B.AddPage(2, 1, 2);
    B.AddPage(3, 1, 2);
    LoadSetupBlob(B.Build());
  }

  /// Every boot-service call moves the virtual clock by Quantum, as a busy processor would.
  void RunClock(uint64_t Quantum) {
    StepHook = sim::AddPollHook([Quantum] { sim::Step(Quantum); });
  }

  /// Runs the handshake; a setup entry or hook that ends the boot ends it too.
  EFI_STATUS RunHandshake(std::string *EndedBy = nullptr) {
    try {
      return PostMgrRunBootFlow();
    } catch (const sim::BootEnded &Ended) {
      if (EndedBy != nullptr) {
        *EndedBy = Ended.Detail;
      }
      return EFI_ABORTED;
    }
  }

  static bool Stored(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> *Data) {
    return sim::GetVariableData(Name, Guid, Data);
  }
  static std::vector<uint8_t> U32(uint32_t V) {
    return {(uint8_t)V, (uint8_t)(V >> 8), (uint8_t)(V >> 16), (uint8_t)(V >> 24)};
  }
  static std::vector<uint8_t> U16(uint16_t V) { return {(uint8_t)V, (uint8_t)(V >> 8)}; }
  static std::vector<uint8_t> U64(uint64_t V) {
    std::vector<uint8_t> Out;
    for (int I = 0; I < 8; I++) {
      Out.push_back((uint8_t)(V >> (8 * I)));
    }
    return Out;
  }
  static void SetBootFlow(uint32_t Flow) {
    Put(u"BootFlow", gOrnBootFlowVariableGuid, U32(Flow), EFI_VARIABLE_BOOTSERVICE_ACCESS);
  }

  Recorder Rec;
  int StepHook = 0;
  Milestone Milestones[5] = {
      {&gOrnPostDecisionEventGuid, "decision"},
      {&gOrnBeforeTimeoutEventGuid, "before timeout"},
      {&gOrnAfterTimeoutEventGuid, "after timeout"},
      {&gOrnAfterSetupEventGuid, "after setup"},
      {&gOrnFirstBootReturnEventGuid, "first boot returned"},
  };
};

} // namespace post_test
