// The hosted variable policy protocol: what a well-formed entry is, each lock
// type against creating, changing and deleting, the size and attribute rules,
// which policy a variable falls under, the interface lock at EndOfDxe or
// ReadyToBoot, disabling and the dump.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/uefi/Protocol/VariablePolicy.h"
#include "tests/sim/runtime/RuntimeFixture.h"

namespace sim {
namespace {

/// A policy entry written out from its layout: the 44-byte header, the
/// state lock (for lock-on-state), then the name with its terminator.
struct EntrySpec {
  std::u16string Name = u"Guarded"; // empty: the whole namespace
  EFI_GUID Namespace = kTestGuid;
  // With these defaults an entry matches its variable but restricts nothing, so each test sets
  // just the rule it is about.
  uint32_t MinSize = VARIABLE_POLICY_NO_MIN_SIZE;
  uint32_t MaxSize = VARIABLE_POLICY_NO_MAX_SIZE;
  uint32_t MustHave = 0, CantHave = 0;
  uint8_t Type = VARIABLE_POLICY_TYPE_NO_LOCK;
  std::u16string StateName; // lock-on-state only
  uint8_t StateValue = 1;
};

// Appends the name as 16-bit units, low byte first, with a zero unit at the end: Armed takes 12
// bytes. The terminator is added to the string explicitly so that the loop writes it like any
// other character.
void PutName(std::vector<uint8_t> *Out, const std::u16string &Name) {
  for (char16_t C : Name + u'\0') {
    Out->push_back((uint8_t)C);
    Out->push_back((uint8_t)(C >> 8));
  }
}

// Reserves room for the header, appends the variable parts, and fills the header in last because
// its offset and size depend on them. The default entry has its name at 44 and is 60 bytes long.
// With a state lock on Armed, 18 bytes of lock and 12 of state name come between, so the name
// starts at 74 and the entry has 90 bytes.
std::vector<uint8_t> Entry(const EntrySpec &S) {
  std::vector<uint8_t> Out(sizeof(VARIABLE_POLICY_ENTRY), 0);
  VARIABLE_POLICY_ENTRY Head = {};
  Head.Version = VARIABLE_POLICY_ENTRY_REVISION;
  Head.Namespace = S.Namespace;
  Head.MinSize = S.MinSize;
  Head.MaxSize = S.MaxSize;
  Head.AttributesMustHave = S.MustHave;
  Head.AttributesCantHave = S.CantHave;
  Head.LockPolicyType = S.Type;
  if (S.Type == VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE) {
    VARIABLE_LOCK_ON_VAR_STATE_POLICY State = {kTestGuid, S.StateValue, 0};
    const uint8_t *P = reinterpret_cast<const uint8_t *>(&State);
    Out.insert(Out.end(), P, P + sizeof(State));
    PutName(&Out, S.StateName);
  }
  // Taken after the state lock was appended, since the name follows it. Without a state lock this
  // is the header size.
  Head.OffsetToName = (uint16_t)Out.size();
  // An empty name adds nothing, not even a terminator, so offset and size are equal; that is how
  // an entry covers its whole namespace.
  if (!S.Name.empty()) {
    PutName(&Out, S.Name);
  }
  Head.Size = (uint16_t)Out.size();
  std::memcpy(Out.data(), &Head, sizeof(Head));
  return Out;
}

// A view of the vector's own bytes and not a copy: the vector must outlive the pointer and must
// not be resized while it is in use.
VARIABLE_POLICY_ENTRY *AsEntry(std::vector<uint8_t> &Bytes) {
  return reinterpret_cast<VARIABLE_POLICY_ENTRY *>(Bytes.data());
}

class VariablePolicyTest : public RuntimeTest {
protected:
  // The base class comes first because installing and locating the protocol need its services. The
  // tests get the interface through LocateProtocol, as a client would.
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_EQ(InstallVariablePolicy(), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEdkiiVariablePolicyProtocolGuid, nullptr,
                                 reinterpret_cast<VOID **>(&Policy)),
              EFI_SUCCESS);
  }
  // Undone in reverse order: the protocol goes while the services beneath it still exist.
  void TearDown() override {
    UninstallVariablePolicy();
    RuntimeTest::TearDown();
  }

  // The bytes are freed on return, so what the tests later see enforced or dumped cannot depend on
  // the caller's buffer.
  EFI_STATUS Register(const EntrySpec &S) {
    std::vector<uint8_t> Bytes = Entry(S);
    return Policy->RegisterVariablePolicy(AsEntry(Bytes));
  }

  // Signalling one member of an event group signals the whole group, so a short-lived event is
  // enough to reach whoever listens for the GUID.
  void SignalGroup(EFI_GUID *Group) {
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoNotify, nullptr, Group, &Event),
              EFI_SUCCESS);
    Bs->SignalEvent(Event);
    Bs->CloseEvent(Event);
  }
  // Does nothing, but an event of type EVT_NOTIFY_SIGNAL must be created with a notify function.
  static VOID EFIAPI NoNotify(EFI_EVENT, VOID *) {}

  EDKII_VARIABLE_POLICY_PROTOCOL *Policy = nullptr;
};

TEST_F(VariablePolicyTest, OffersTheProtocolWithItsRevisionAndEnforcementOn) {
  EXPECT_EQ(Policy->Revision, EDKII_VARIABLE_POLICY_PROTOCOL_REVISION);
  // Starts as FALSE, so the TRUE below has to come from the call.
  BOOLEAN On = FALSE;
  EXPECT_EQ(Policy->IsVariablePolicyEnabled(&On), EFI_SUCCESS);
  EXPECT_TRUE(On);
  EXPECT_EQ(Policy->IsVariablePolicyEnabled(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InstallVariablePolicy(), EFI_ALREADY_STARTED);
}

TEST_F(VariablePolicyTest, RegisterRefusesEntriesThatAreNotWellFormed) {
  // Takes the entry by value, so each row patches its own copy and the good entries stay intact.
  // The offsets used are 0 for the version, 4 for the size, 6 for the name offset and 40 for the
  // lock type.
  auto Patched = [](std::vector<uint8_t> Bytes, size_t At, std::vector<uint8_t> Value) {
    std::copy(Value.begin(), Value.end(), Bytes.begin() + At);
    return Bytes;
  };
  std::vector<uint8_t> Good = Entry({});
  EntrySpec State;
  State.Type = VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE;
  State.StateName = u"Armed";
  std::vector<uint8_t> GoodState = Entry(State);
  EntrySpec Overlap;
  Overlap.MustHave = Overlap.CantHave = EFI_VARIABLE_NON_VOLATILE;
  EntrySpec Sizes;
  Sizes.MinSize = 5;
  Sizes.MaxSize = 4;
  std::vector<uint8_t> Unterminated = Good;
  // The last two bytes are the terminator. Changing its low byte makes it an ordinary character
  // while the size stays right, so the missing end is the sole defect.
  Unterminated[Unterminated.size() - 2] = 'x';
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
  };
  // Each row breaks one rule of an otherwise good entry. For a 60-byte entry the offset past the
  // size is 62. In the state lock row, 44 + 18 is where the lock ends, so the name begins at once
  // and no bytes are left for the state variable's name. The no-lock row keeps 30 lock bytes that
  // its type does not allow.
  const Case Cases[] = {
      {"another version", Patched(Good, 0, {0, 0, 2, 0})},
      {"size below the header", Patched(Good, 4, {43, 0})},
      {"name offset past the size", Patched(Good, 6, {(uint8_t)(Good.size() + 2), 0})},
      {"name offset inside the header", Patched(Good, 6, {40, 0})},
      {"name without its terminator", Unterminated},
      {"unknown lock type", Patched(Good, 40, {4})},
      {"lock bytes on a no-lock policy", Patched(GoodState, 40, {VARIABLE_POLICY_TYPE_NO_LOCK})},
      {"state lock without its name", Patched(GoodState, 6, {44 + 18, 0})},
      {"must-have and can't-have overlap", Entry(Overlap)},
      {"minimum above maximum", Entry(Sizes)},
  };
  for (const Case &C : Cases) {
    // A copy that can be modified, because the table is const and the call takes a non-const
    // entry.
    std::vector<uint8_t> Bytes = C.Bytes;
    EXPECT_EQ(Policy->RegisterVariablePolicy(AsEntry(Bytes)), EFI_INVALID_PARAMETER) << C.Name;
  }
  EXPECT_EQ(Policy->RegisterVariablePolicy(nullptr), EFI_INVALID_PARAMETER);
  // The unpatched entry is accepted, so the refusals above came from the patches, and none of
  // those entries had been stored under this name.
  EXPECT_EQ(Policy->RegisterVariablePolicy(AsEntry(Good)), EFI_SUCCESS);
  EXPECT_EQ(Policy->RegisterVariablePolicy(AsEntry(Good)), EFI_ALREADY_STARTED);
  // The lock type differs, but the name and namespace are those already taken.
  EXPECT_EQ(Policy->RegisterVariablePolicy(AsEntry(GoodState)), EFI_ALREADY_STARTED)
      << "one policy per name and namespace";
}

TEST_F(VariablePolicyTest, EachLockTypeGuardsCreatingChangingAndDeleting) {
  struct Case {
    uint8_t Type;
    EFI_STATUS Create, Change, Delete; // Change and Delete run on an existing variable
  };
  const Case Cases[] = {
      {VARIABLE_POLICY_TYPE_NO_LOCK, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS},
      {VARIABLE_POLICY_TYPE_LOCK_NOW, EFI_WRITE_PROTECTED, EFI_WRITE_PROTECTED,
       EFI_WRITE_PROTECTED},
      {VARIABLE_POLICY_TYPE_LOCK_ON_CREATE, EFI_SUCCESS, EFI_WRITE_PROTECTED, EFI_WRITE_PROTECTED},
  };
  for (const Case &C : Cases) {
    // Each type gets a variable of its own, named after its number, because a second policy for
    // the same name would be refused.
    std::u16string Name = u"Guarded" + std::u16string(1, (char16_t)(u'0' + C.Type));
    EntrySpec S;
    S.Name = Name;
    S.Type = C.Type;
    ASSERT_EQ(Register(S), EFI_SUCCESS);
    EXPECT_EQ(Set(Name, kNvBsRt, Bytes("one")), C.Create) << "type " << (int)C.Type;
    // A refused creation must leave no variable, and then there is nothing to change or delete.
    if (C.Create != EFI_SUCCESS) {
      EXPECT_EQ(Value(Name), "<absent>");
      continue;
    }
    // Under lock-on-create the write above made the variable exist, and from then on it is locked.
    EXPECT_EQ(Set(Name, kNvBsRt, Bytes("two")), C.Change) << "type " << (int)C.Type;
    // An append counts as a change and meets the same lock.
    EXPECT_EQ(Set(Name, kNvBsRt | EFI_VARIABLE_APPEND_WRITE, Bytes("+")),
              C.Change == EFI_SUCCESS ? EFI_SUCCESS : C.Change);
    // What the variable holds after the writes: two+ without a lock, one under lock-on-create. A
    // refused delete must leave exactly this.
    std::string Kept = Value(Name);
    EXPECT_EQ(Set(Name, 0, {}), C.Delete) << "type " << (int)C.Type;
    EXPECT_EQ(Value(Name), C.Delete == EFI_SUCCESS ? "<absent>" : Kept);
  }
}

TEST_F(VariablePolicyTest, ALockOnStateHoldsWhileItsStateVariableHoldsTheValue) {
  EntrySpec S;
  S.Type = VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE;
  S.StateName = u"Armed";
  S.StateValue = 1;
  ASSERT_EQ(Register(S), EFI_SUCCESS);
  // The state variable does not exist yet, and an absent state does not lock.
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("open")), EFI_SUCCESS);
  // Another value, or another size, is not the state that locks.
  ASSERT_EQ(Set(u"Armed", kBs, {2}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("still")), EFI_SUCCESS);
  // The first byte is the locking value, but the data is two bytes long, so it does not match.
  ASSERT_EQ(Set(u"Armed", kBs, {1, 0}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("open")), EFI_SUCCESS);
  // Exactly one byte with the value 1 closes the lock, here held in a volatile variable.
  ASSERT_EQ(Set(u"Armed", kBs, {1}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("shut")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("x")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Guarded", 0, {}), EFI_WRITE_PROTECTED);
  // The last write before the lock closed; the three refused calls changed nothing.
  EXPECT_EQ(Value(u"Guarded"), "open");
  ASSERT_EQ(Set(u"Armed", 0, {}), EFI_SUCCESS) << "the state itself is not guarded here";
  // With the state variable gone the lock opens again, even for a delete.
  EXPECT_EQ(Set(u"Guarded", 0, {}), EFI_SUCCESS);
}

TEST_F(VariablePolicyTest, SizeAndAttributeRulesBindWritesButNotDeletes) {
  EntrySpec S;
  S.MinSize = 2;
  S.MaxSize = 3;
  S.MustHave = EFI_VARIABLE_RUNTIME_ACCESS;
  S.CantHave = EFI_VARIABLE_NON_VOLATILE;
  ASSERT_EQ(Register(S), EFI_SUCCESS);
  // Has the required runtime bit and lacks the forbidden non-volatile one, so the first two writes
  // can fail by size alone.
  const uint32_t kBsRt = kBs | EFI_VARIABLE_RUNTIME_ACCESS;
  // The four refused writes break one rule each: 1 byte is below 2, 4 bytes are above 3, the
  // runtime bit is missing, the non-volatile bit is set.
  EXPECT_EQ(Set(u"Guarded", kBsRt, Bytes("a")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Guarded", kBsRt, Bytes("abcd")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Guarded", kBs, Bytes("ab")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("ab")), EFI_INVALID_PARAMETER);
  // Three bytes equal the maximum, which is still allowed.
  EXPECT_EQ(Set(u"Guarded", kBsRt, Bytes("abc")), EFI_SUCCESS);
  // Zero size and zero attributes would break both the minimum and the must-have rule, yet the
  // delete goes through.
  EXPECT_EQ(Set(u"Guarded", 0, {}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Other", kNvBsRt, Bytes("a")), EFI_SUCCESS) << "other names are free";
}

TEST_F(VariablePolicyTest, TheClosestPolicyDecides) {
  // The three policies alternate between locked and free, so the outcome of a write tells which of
  // them decided: the namespace locks, the pattern frees, the exact name locks again.
  EntrySpec Namespace;
  Namespace.Name.clear();
  Namespace.Type = VARIABLE_POLICY_TYPE_LOCK_NOW;
  EntrySpec Family;
  Family.Name = u"Boot####";
  Family.Type = VARIABLE_POLICY_TYPE_NO_LOCK;
  EntrySpec Exact;
  Exact.Name = u"Boot0001";
  Exact.Type = VARIABLE_POLICY_TYPE_LOCK_NOW;
  ASSERT_EQ(Register(Namespace), EFI_SUCCESS);
  ASSERT_EQ(Register(Family), EFI_SUCCESS);
  ASSERT_EQ(Register(Exact), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Boot00aF", kNvBsRt, Bytes("x")), EFI_SUCCESS) << "# is one hex digit";
  // This name fits the pattern as well, but the exact policy wins over it.
  EXPECT_EQ(Set(u"Boot0001", kNvBsRt, Bytes("x")), EFI_WRITE_PROTECTED);
  // G is not a hex digit, so the pattern does not match and the write falls to the namespace lock.
  EXPECT_EQ(Set(u"Boot00G1", kNvBsRt, Bytes("x")), EFI_WRITE_PROTECTED);
  // One character too long for the pattern and different from the exact name, so again the
  // namespace decides.
  EXPECT_EQ(Set(u"Boot00011", kNvBsRt, Bytes("x")), EFI_WRITE_PROTECTED);
  // A policy reaches no further than its own namespace GUID: the same name under another GUID is
  // free.
  EXPECT_EQ(Set(u"Boot0001", kNvBsRt, Bytes("x"), kOtherGuid), EFI_SUCCESS);
}

TEST_F(VariablePolicyTest, TheInterfaceLocksAtEndOfDxe) {
  EntrySpec S;
  S.Type = VARIABLE_POLICY_TYPE_LOCK_NOW;
  ASSERT_EQ(Register(S), EFI_SUCCESS);
  // From here on the interface refuses changes, while the query and the registered policy keep
  // working.
  SignalGroup(&gEfiEndOfDxeEventGroupGuid);
  EntrySpec Later;
  Later.Name = u"Later";
  EXPECT_EQ(Register(Later), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Policy->DisableVariablePolicy(), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Policy->LockVariablePolicy(), EFI_WRITE_PROTECTED);
  BOOLEAN On = FALSE;
  EXPECT_EQ(Policy->IsVariablePolicyEnabled(&On), EFI_SUCCESS);
  EXPECT_TRUE(On);
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("x")), EFI_WRITE_PROTECTED) << "still enforced";
}

TEST_F(VariablePolicyTest, ReadyToBootLocksTheInterfaceWhenEndOfDxeNeverCame) {
  SignalGroup(&gEfiEventReadyToBootGuid);
  // The default entry is well formed and its name is unused, so the lock is the reason for this
  // refusal.
  EXPECT_EQ(Register({}), EFI_WRITE_PROTECTED);
}

TEST_F(VariablePolicyTest, DisablingLiftsEveryPolicyUntilLocked) {
  EntrySpec S;
  S.Type = VARIABLE_POLICY_TYPE_LOCK_NOW;
  ASSERT_EQ(Register(S), EFI_SUCCESS);
  EXPECT_EQ(Policy->DisableVariablePolicy(), EFI_SUCCESS);
  EXPECT_EQ(Policy->DisableVariablePolicy(), EFI_ALREADY_STARTED);
  // Starts as TRUE, so the FALSE below is the call's answer.
  BOOLEAN On = TRUE;
  EXPECT_EQ(Policy->IsVariablePolicyEnabled(&On), EFI_SUCCESS);
  EXPECT_FALSE(On);
  // The lock-now policy is still registered, but it no longer stops the write.
  EXPECT_EQ(Set(u"Guarded", kNvBsRt, Bytes("x")), EFI_SUCCESS);
  // Disabling does not lock the interface, so locking still succeeds afterwards, and just once.
  EXPECT_EQ(Policy->LockVariablePolicy(), EFI_SUCCESS);
  EXPECT_EQ(Policy->LockVariablePolicy(), EFI_WRITE_PROTECTED);
}

TEST_F(VariablePolicyTest, DumpGivesBackEveryEntryAsRegistered) {
  EntrySpec Second;
  Second.Name = u"Second";
  Second.Type = VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE;
  Second.StateName = u"Armed";
  // The dump is expected to be the entries end to end in the order of registration, without
  // padding: 60 bytes for the default one and 88 for the second, 148 in all.
  std::vector<uint8_t> Expected = Entry({});
  std::vector<uint8_t> Other = Entry(Second);
  Expected.insert(Expected.end(), Other.begin(), Other.end());
  ASSERT_EQ(Register({}), EFI_SUCCESS);
  ASSERT_EQ(Register(Second), EFI_SUCCESS);
  // A null buffer with size zero is a size probe: the call fails as too small and stores the size
  // needed.
  UINT32 Size = 0;
  EXPECT_EQ(Policy->DumpVariablePolicy(nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Expected.size());
  // Four bytes more than needed, so the call has to report a smaller size than it was given.
  std::vector<uint8_t> Out(Size + 4, 0xEE);
  EXPECT_EQ(Policy->DumpVariablePolicy(Out.data(), nullptr), EFI_INVALID_PARAMETER);
  // A null buffer with a size above zero is a bad call and not a probe.
  Size = 4;
  EXPECT_EQ(Policy->DumpVariablePolicy(nullptr, &Size), EFI_INVALID_PARAMETER);
  Size = (UINT32)Out.size();
  EXPECT_EQ(Policy->DumpVariablePolicy(Out.data(), &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, Expected.size());
  // Drops the spare bytes, so that the comparison covers just what the dump reported.
  Out.resize(Size);
  EXPECT_EQ(Out, Expected);
}

} // namespace
} // namespace sim
