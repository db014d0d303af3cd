// The variable services through the runtime services table: size probes, the
// insertion order, name walks, the attribute rules, append, the budgets and the
// failure knob.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sim/runtime/RuntimeFixture.h"

namespace sim {
namespace {

// Offers two views of the same variables: the walk a caller makes through the service table, and
// the names in the store itself. Comparing both against one expected order shows whether the
// service and the store agree.
class VariablesTest : public RuntimeTest {
protected:
  /// Every name GetNextVariableName yields, in order, with its GUID's last byte.
  std::vector<std::pair<std::u16string, uint8_t>> Walk() {
    std::vector<std::pair<std::u16string, uint8_t>> Out;
    // An empty name starts the walk. Each call then overwrites name and GUID with the next
    // variable, and that pair is the input of the following call.
    CHAR16 Name[64] = {0};
    EFI_GUID Guid = {};
    for (;;) {
      // The size goes in as the buffer's capacity and comes back as the bytes of the name, so it
      // must be set again for each call; otherwise a short name would leave too little room for a
      // longer one.
      UINTN Size = sizeof(Name);
      EFI_STATUS Status = Rt->GetNextVariableName(&Size, Name, &Guid);
      if (Status == EFI_NOT_FOUND) {
        return Out;
      }
      EXPECT_EQ(Status, EFI_SUCCESS);
      // The expectation above records the failure but does not stop the loop, so an error has to
      // end the walk here.
      if (Status != EFI_SUCCESS) {
        return Out;
      }
      // The reported size counts bytes and includes the terminator: the name A gives 4.
      EXPECT_EQ(Size, (std::char_traits<char16_t>::length(Name) + 1) * sizeof(CHAR16));
      // The last GUID byte is enough to tell the two test namespaces apart: 8 for kTestGuid, 9 for
      // kOtherGuid.
      Out.emplace_back(Name, Guid.Data4[7]);
    }
  }

  // Goes round GetNextVariableName and lists the records in the order in which the store holds
  // them, whatever their GUID.
  std::vector<std::u16string> StoreNames() {
    std::vector<std::u16string> Out;
    for (const VariableRecord &Var : Variables()) {
      Out.push_back(Var.Name);
    }
    return Out;
  }
};

TEST_F(VariablesTest, GetVariableProbesTheSizeBeforeCopying) {
  ASSERT_EQ(Set(u"Probe", kNvBsRt, Bytes("hello")), EFI_SUCCESS);
  CHAR16 Name[] = u"Probe";
  EFI_GUID Guid = kTestGuid;

  // With size zero the buffer may be null. The call fails, but it still reports the 5 bytes needed
  // and the attributes.
  UINTN Size = 0;
  UINT32 Attributes = 0;
  EXPECT_EQ(Rt->GetVariable(Name, &Guid, &Attributes, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, kNvBsRt);

  uint8_t Buffer[8];
  // The fill pattern occurs nowhere in the data, so a byte written where none should be shows up.
  std::memset(Buffer, 0xEE, sizeof(Buffer));
  // One byte short of the data.
  Size = 4;
  EXPECT_EQ(Rt->GetVariable(Name, &Guid, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Buffer[0], 0xEE) << "nothing is copied into a buffer that is too small";

  // The size would now be enough, so the null buffer becomes the error and is no longer taken for
  // a probe.
  Size = 5;
  EXPECT_EQ(Rt->GetVariable(Name, &Guid, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);

  // More room than needed: the size must come down from 8 to 5.
  Size = sizeof(Buffer);
  Attributes = 0;
  EXPECT_EQ(Rt->GetVariable(Name, &Guid, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, kNvBsRt);
  EXPECT_EQ(std::string(Buffer, Buffer + 5), "hello");
  // The first byte behind the data still has the fill pattern, so the copy stopped at the data's
  // end.
  EXPECT_EQ(Buffer[5], 0xEE);
}

TEST_F(VariablesTest, GetVariableRefusesBadCalls) {
  ASSERT_EQ(Set(u"Here", kBs, Bytes("x")), EFI_SUCCESS);
  CHAR16 Here[] = u"Here";
  CHAR16 Empty[] = u"";
  CHAR16 Absent[] = u"Absent";
  EFI_GUID Guid = kTestGuid;
  EFI_GUID Other = kOtherGuid;
  uint8_t Buffer[4];
  UINTN Size = sizeof(Buffer);
  // The rows hold pointers to the locals above, so a null stands for a missing argument, and the
  // rows with a size share the same Size.
  struct Case {
    const char *What;
    CHAR16 *Name;
    EFI_GUID *Guid;
    UINTN *Size;
    EFI_STATUS Expected;
  } Cases[] = {
      {"NULL name", nullptr, &Guid, &Size, EFI_INVALID_PARAMETER},
      {"NULL GUID", Here, nullptr, &Size, EFI_INVALID_PARAMETER},
      {"NULL DataSize", Here, &Guid, nullptr, EFI_INVALID_PARAMETER},
      // No variable can have an empty name, so none is found.
      {"empty name", Empty, &Guid, &Size, EFI_NOT_FOUND},
      {"absent name", Absent, &Guid, &Size, EFI_NOT_FOUND},
      {"right name, other GUID", Here, &Other, &Size, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    // Restored for each row, because the call may write to the shared size.
    Size = sizeof(Buffer);
    EXPECT_EQ(Rt->GetVariable(C.Name, C.Guid, nullptr, C.Size, Buffer), C.Expected) << C.What;
  }
}

TEST_F(VariablesTest, InsertionOrderSurvivesRewriteAndDelete) {
  // The steps below leave four variables. The rewrite of A keeps its place at the front, while B
  // loses its place through the delete and comes back at the end.
  ASSERT_EQ(Set(u"A", kNvBs, Bytes("1")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"B", kBs, Bytes("2")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"C", kNvBsRt, Bytes("3")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"A", kNvBs, Bytes("1"), kOtherGuid), EFI_SUCCESS); // same name, other GUID
  ASSERT_EQ(Set(u"A", kNvBs, Bytes("rewritten")), EFI_SUCCESS);     // keeps its place
  ASSERT_EQ(Set(u"B", kBs, {}), EFI_SUCCESS);                       // deletes
  ASSERT_EQ(Set(u"B", kBs, Bytes("again")), EFI_SUCCESS);           // goes to the end

  // Name and GUID byte together: the two variables named A are told apart by 8 and 9.
  std::vector<std::pair<std::u16string, uint8_t>> Expected = {
      {u"A", 8}, {u"C", 8}, {u"A", 9}, {u"B", 8}};
  EXPECT_EQ(Walk(), Expected);
  EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"A", u"C", u"A", u"B"}));
  EXPECT_EQ(Value(u"A"), "rewritten");
  EXPECT_EQ(Value(u"A", kOtherGuid), "1");
  EXPECT_EQ(Value(u"B"), "again");

  // B is volatile and drops out; the others are read back in the order they had.
  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"A", u"C", u"A"}))
      << "the non-volatile ones keep their order across a reset";
}

TEST_F(VariablesTest, GetNextVariableNameRefusesBadCalls) {
  EFI_GUID Guid = kTestGuid;
  CHAR16 Name[16] = {0};
  UINTN Size = sizeof(Name);
  // An empty name asks for the first variable; with none stored, that is already the end of the
  // walk.
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_NOT_FOUND) << "empty store";

  ASSERT_EQ(Set(u"First", kBs, Bytes("1")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"SecondLonger", kBs, Bytes("2")), EFI_SUCCESS);

  Size = sizeof(Name);
  EXPECT_EQ(Rt->GetNextVariableName(nullptr, Name, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, nullptr, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, nullptr), EFI_INVALID_PARAMETER);

  // Four characters fill the array and none of them is a terminator, so the name has no end within
  // the size given.
  CHAR16 Unterminated[4] = {u'F', u'i', u'r', u's'};
  Size = sizeof(Unterminated);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unterminated, &Guid), EFI_INVALID_PARAMETER);
  CHAR16 First[] = u"First";
  Size = 4 * sizeof(CHAR16); // the NUL lies beyond the size given
  EXPECT_EQ(Rt->GetNextVariableName(&Size, First, &Guid), EFI_INVALID_PARAMETER);

  // The name passed in must be that of an existing variable. An unknown one is a bad call and does
  // not give the status for the end of the walk.
  CHAR16 Unknown[16] = u"Nobody";
  Size = sizeof(Unknown);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
  // The name exists, but not under this GUID; the position in the walk is the pair of both.
  CHAR16 WrongGuid[16] = u"First";
  EFI_GUID Other = kOtherGuid;
  Size = sizeof(WrongGuid);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, WrongGuid, &Other), EFI_INVALID_PARAMETER);

  // From "First" the next is "SecondLonger" (13 CHAR16 with the NUL).
  CHAR16 Small[8] = u"First";
  // 16 bytes of room against the 26 that the next name needs.
  Size = sizeof(Small);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Small, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 13 * sizeof(CHAR16));
  // The old name has to survive, so that the caller can repeat the call with a larger buffer.
  EXPECT_EQ(std::u16string(Small), u"First") << "the buffer is untouched";

  // The last variable has no successor, so the walk ends here.
  CHAR16 Big[16] = u"SecondLonger";
  Size = sizeof(Big);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Big, &Guid), EFI_NOT_FOUND) << "past the last";
}

TEST_F(VariablesTest, SetVariableRefusesBadCallsAndChangesNothing) {
  // A small limit lets rows of 17 bytes exceed it. The runtime must be started again for it to
  // apply, and the service table is fetched anew after that.
  Opts.MaxVariableSize = 16;
  ASSERT_EQ(RuntimeInit(Opts), EFI_SUCCESS);
  Rt = RuntimeServices();
  ASSERT_EQ(Set(u"Existing", kNvBs, Bytes("s3cr3t")), EFI_SUCCESS);
  // File and log are noted after the existing variable was written, so the comparisons below see
  // just the refused calls.
  std::vector<uint8_t> FileBefore = support::ReadFileBytes(StorePath());
  size_t LogBefore = LogLines().size();

  CHAR16 Existing[] = u"Existing";
  CHAR16 Fresh[] = u"Fresh";
  CHAR16 Empty[] = u"";
  EFI_GUID Guid = kTestGuid;
  // Begins with the text of the stored value, so the rows that pass 11 or 17 bytes would reveal it
  // if the log printed data. The array is larger than the biggest size in the table.
  uint8_t Data[32] = {'s', '3', 'c', 'r', '3', 't'};
  // One argument set for SetVariable with the status it must give. Sizes refer to the limit of 16:
  // 17 is one too many at once, and 11 appended to the 6 bytes stored also makes 17. The order of
  // the rows matters, because the log checks below pair lines with rows by position.
  struct Case {
    const char *What;
    CHAR16 *Name;
    EFI_GUID *Guid;
    UINT32 Attributes;
    UINTN Size;
    VOID *Data;
    EFI_STATUS Expected;
  } Cases[] = {
      {"NULL name", nullptr, &Guid, kNvBs, 1, Data, EFI_INVALID_PARAMETER},
      {"empty name", Empty, &Guid, kNvBs, 1, Data, EFI_INVALID_PARAMETER},
      {"NULL GUID", Fresh, nullptr, kNvBs, 1, Data, EFI_INVALID_PARAMETER},
      {"size without data", Fresh, &Guid, kNvBs, 1, nullptr, EFI_INVALID_PARAMETER},
      {"runtime without boot service access", Fresh, &Guid,
       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS, 1, Data, EFI_INVALID_PARAMETER},
      {"hardware error record", Fresh, &Guid, kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, 1, Data,
       EFI_INVALID_PARAMETER},
      {"undefined attribute bit", Fresh, &Guid, kNvBs | 0x100, 1, Data, EFI_INVALID_PARAMETER},
      {"authenticated write", Fresh, &Guid, kNvBs | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 1,
       Data, EFI_UNSUPPORTED},
      {"time-based authenticated", Fresh, &Guid,
       kNvBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 1, Data, EFI_UNSUPPORTED},
      {"enhanced authenticated", Fresh, &Guid, kNvBs | EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS,
       1, Data, EFI_UNSUPPORTED},
      {"over the maximum size", Fresh, &Guid, kNvBs, 17, Data, EFI_INVALID_PARAMETER},
      {"rewrite with other attributes", Existing, &Guid, kNvBsRt, 1, Data, EFI_INVALID_PARAMETER},
      {"rewrite as volatile", Existing, &Guid, kBs, 1, Data, EFI_INVALID_PARAMETER},
      {"append past the maximum size", Existing, &Guid, kNvBs | EFI_VARIABLE_APPEND_WRITE, 11, Data,
       EFI_INVALID_PARAMETER},
      {"delete an absent variable", Fresh, &Guid, kNvBs, 0, nullptr, EFI_NOT_FOUND},
      {"delete with attributes 0, absent", Fresh, &Guid, 0, 1, Data, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Rt->SetVariable(C.Name, C.Guid, C.Attributes, C.Size, C.Data), C.Expected) << C.What;
  }

  // None of the refused calls added a variable, and the existing one keeps its value.
  ASSERT_EQ(Variables().size(), 1u);
  EXPECT_EQ(Value(u"Existing"), "s3cr3t");
  // Compared byte for byte, so a rejected call must not alter the stored file either.
  EXPECT_EQ(support::ReadFileBytes(StorePath()), FileBefore);
  // One line per call, with its status, and never the data.
  const std::vector<std::string> &Log = LogLines();
  // Must hold before the loop, which reads one log line for each row by index.
  ASSERT_EQ(Log.size() - LogBefore, std::size(Cases));
  for (size_t I = 0; I < std::size(Cases); I++) {
    const std::string &Line = Log[LogBefore + I];
    EXPECT_EQ(Line.rfind("var: SetVariable ", 0), 0u) << Line;
    // The line names the status that this row's call returned.
    EXPECT_NE(Line.find(StatusText(Cases[I].Expected)), std::string::npos) << Line;
    EXPECT_EQ(Line.find("s3cr3t"), std::string::npos) << Line;
  }
  // Index 11 is the row that rewrites with other attributes, so the line must show the attributes
  // asked for (0x7) and not the stored ones. A row added above it would shift this index.
  EXPECT_NE(Log[LogBefore + 11].find("Existing {3A1C5E77-1B2D-4C3E-0102-030405060708} attr=0x7"),
            std::string::npos)
      << Log[LogBefore + 11];
}

TEST_F(VariablesTest, DeleteByZeroSizeOrZeroAttributes) {
  ASSERT_EQ(Set(u"BySize", kNvBs, Bytes("a")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"ByAttributes", kNvBs, Bytes("b")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"OtherAttributes", kNvBs, Bytes("c")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Kept", kNvBs, Bytes("d")), EFI_SUCCESS);

  EXPECT_EQ(Set(u"BySize", kNvBs, {}), EFI_SUCCESS);
  // With attributes 0 the call is a delete even though data is passed, and the data plays no part.
  EXPECT_EQ(Set(u"ByAttributes", 0, Bytes("ignored")), EFI_SUCCESS);
  // The variable was stored without runtime access. A rewrite with these attributes would be
  // refused, but a delete is let through.
  EXPECT_EQ(Set(u"OtherAttributes", kNvBsRt, {}), EFI_SUCCESS) << "a delete may differ";
  EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"Kept"}));
  // Already deleted above, so a second delete finds nothing.
  EXPECT_EQ(Set(u"BySize", kNvBs, {}), EFI_NOT_FOUND);

  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"Kept"})) << "deletes reach the file";
}

TEST_F(VariablesTest, AppendWriteExtendsInPlace) {
  // The attributes of the variable plus the bit that asks for an append.
  uint32_t Append = kNvBs | EFI_VARIABLE_APPEND_WRITE;
  ASSERT_EQ(Set(u"Log", Append, Bytes("ab")), EFI_SUCCESS) << "append creates";
  // Stored behind Log, so that the order check below can tell an extension in place from a delete
  // followed by a new entry.
  ASSERT_EQ(Set(u"After", kNvBs, Bytes("z")), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Log", Append, Bytes("cd")), EFI_SUCCESS);
  // Without the append bit, a size of zero would delete the variable.
  EXPECT_EQ(Set(u"Log", Append, {}), EFI_SUCCESS) << "an empty append changes nothing";
  EXPECT_EQ(Value(u"Log"), "abcd");
  uint32_t Attributes = 0;
  // The null pointer leaves out the data, as just the attributes matter here.
  ASSERT_TRUE(GetVariableData(u"Log", kTestGuid, nullptr, &Attributes));
  EXPECT_EQ(Attributes, kNvBs) << "the append bit is an operation, not an attribute";
  EXPECT_EQ(StoreNames(), (std::vector<std::u16string>{u"Log", u"After"}));

  // Apart from the append bit the attributes must be those stored, just as for a plain rewrite.
  EXPECT_EQ(Set(u"Log", kNvBsRt | EFI_VARIABLE_APPEND_WRITE, Bytes("x")), EFI_INVALID_PARAMETER);
  // The joined value has to come back from the file and not just from memory.
  ASSERT_EQ(Reboot(), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Log"), "abcd");
}

class SmallStoreTest : public VariablesTest {
protected:
  // One variable named "A" with 68 bytes fills it: 28 header + 4 name + 68.
  void ConfigureOptions(RuntimeOptions *Options) override {
    // Each variable costs 28 bytes plus its name with terminator plus its data. The per-variable
    // limit of 80 lies above the 68 data bytes that fit, so refusals in the budget test come from
    // the store being full and not from that limit.
    Options->StoreSize = 100;
    Options->VolatileStoreSize = 50;
    Options->MaxVariableSize = 80;
  }

  // Returns nothing because a fatal gtest assertion needs a void function; such a failure leaves
  // this helper and not the calling test.
  void Query(UINT32 Attributes, UINT64 *Max, UINT64 *Remaining, UINT64 *MaxVariable) {
    ASSERT_EQ(Rt->QueryVariableInfo(Attributes, Max, Remaining, MaxVariable), EFI_SUCCESS);
  }
};

TEST_F(SmallStoreTest, BudgetsAreKeptApartAndEnforced) {
  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  Query(kNvBs, &Max, &Remaining, &MaxVariable);
  EXPECT_EQ(Max, 100u);
  EXPECT_EQ(Remaining, 100u);
  EXPECT_EQ(MaxVariable, 80u);

  ASSERT_EQ(Set(u"A", kNvBs, std::vector<uint8_t>(68, 1)), EFI_SUCCESS);
  // Asked with runtime access this time: both kinds of non-volatile variable draw on one budget.
  Query(kNvBsRt, &Max, &Remaining, &MaxVariable);
  EXPECT_EQ(Remaining, 0u);
  // Even one byte of data would cost 28 + 4 + 1 = 33 bytes, and none are left.
  EXPECT_EQ(Set(u"B", kNvBs, Bytes("x")), EFI_OUT_OF_RESOURCES);
  // The old 68 bytes are given back in the sum, so the same size fits into a full store.
  EXPECT_EQ(Set(u"A", kNvBs, std::vector<uint8_t>(68, 2)), EFI_SUCCESS) << "a rewrite reuses space";
  // One byte more makes 101 against a budget of 100; the append below comes to the same total.
  EXPECT_EQ(Set(u"A", kNvBs, std::vector<uint8_t>(69, 3)), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Set(u"A", kNvBs | EFI_VARIABLE_APPEND_WRITE, Bytes("x")), EFI_OUT_OF_RESOURCES);
  // The value of the last accepted rewrite: the two refused writes left it whole.
  EXPECT_EQ(Value(u"A"), std::string(68, '\2'));

  Query(kBs, &Max, &Remaining, &MaxVariable);
  EXPECT_EQ(Max, 50u);
  EXPECT_EQ(Remaining, 50u) << "the volatile budget is its own";
  // 28 + 4 + 18 = 50, exactly the volatile budget.
  EXPECT_EQ(Set(u"V", kBs, std::vector<uint8_t>(18, 0)), EFI_SUCCESS);
  Query(kBs, &Max, &Remaining, &MaxVariable);
  EXPECT_EQ(Remaining, 0u);
  EXPECT_EQ(Set(u"W", kBs, Bytes("x")), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Set(u"V", kBs, {}), EFI_SUCCESS);
  Query(kBs, &Max, &Remaining, &MaxVariable);
  EXPECT_EQ(Remaining, 50u) << "a delete frees its space";
}

TEST_F(SmallStoreTest, QueryVariableInfoRefusesBadCalls) {
  UINT64 A = 0, B = 0, C = 0;
  // Attributes 0 mean a delete for SetVariable, but here they name no kind of storage and are
  // refused.
  EXPECT_EQ(Rt->QueryVariableInfo(0, &A, &B, &C), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(kNvBs, nullptr, &B, &C), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(kNvBs, &A, nullptr, &C), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(kNvBs, &A, &B, nullptr), EFI_INVALID_PARAMETER);
  // Runtime access without boot service access is not a valid combination, the same rule as for
  // SetVariable.
  EXPECT_EQ(Rt->QueryVariableInfo(EFI_VARIABLE_RUNTIME_ACCESS, &A, &B, &C), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(kNvBs | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, &A, &B, &C),
            EFI_UNSUPPORTED);
}

TEST_F(VariablesTest, FailSetVariableFailsThatNameOnly) {
  ASSERT_EQ(Set(u"Target", kNvBs, Bytes("old")), EFI_SUCCESS);
  std::vector<uint8_t> FileBefore = support::ReadFileBytes(StorePath());
  // The knob goes by the name alone: writes, deletes, the other GUID and PutVariable all get the
  // chosen status below.
  FailSetVariable(u"Target", EFI_WRITE_PROTECTED);

  EXPECT_EQ(Set(u"Target", kNvBs, Bytes("new")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Target", kNvBs, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Target", kNvBs, Bytes("new"), kOtherGuid), EFI_WRITE_PROTECTED);
  EXPECT_EQ(PutVariable(u"Target", kTestGuid, kNvBs, Bytes("new")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Value(u"Target"), "old");
  EXPECT_EQ(Value(u"Target", kOtherGuid), "<absent>");
  // Checked before the next write, because that one succeeds and changes the file.
  EXPECT_EQ(support::ReadFileBytes(StorePath()), FileBefore);
  EXPECT_EQ(Set(u"Bystander", kNvBs, Bytes("b")), EFI_SUCCESS);

  // An empty name takes the knob away, and the write that failed before now succeeds.
  FailSetVariable(u"");
  EXPECT_EQ(Set(u"Target", kNvBs, Bytes("new")), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Target"), "new");
}

TEST_F(VariablesTest, VolatileVariablesDoNotSurviveAReset) {
  ASSERT_EQ(Set(u"Kept", kNvBsRt, Bytes("disk")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", kBs, Bytes("ram")), EFI_SUCCESS);
  // Stored through the simulator's own call and not the service table, to show that such variables
  // persist as well.
  ASSERT_EQ(PutVariable(u"Board", kOtherGuid, kNvBs, Bytes("default")), EFI_SUCCESS);
  EXPECT_EQ(PutVariable(u"Bad", kOtherGuid, EFI_VARIABLE_RUNTIME_ACCESS, Bytes("x")),
            EFI_INVALID_PARAMETER)
      << "PutVariable keeps SetVariable's rules";

  // ResetSystem does not return. The simulation leaves it by throwing BootEnded, so reaching the
  // next statement is a failure.
  try {
    Rt->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    FAIL() << "ResetSystem returned";
  } catch (const BootEnded &Ended) {
    EXPECT_EQ(Ended.What, BootEnded::Reset);
  }
  // The exception just ends the running boot; the reboot then starts the runtime afresh for the
  // checks below.
  ASSERT_EQ(Reboot(), EFI_SUCCESS);

  EXPECT_EQ(Value(u"Kept"), "disk");
  EXPECT_EQ(Value(u"Board", kOtherGuid), "default");
  EXPECT_EQ(Value(u"Lost"), "<absent>");
  uint32_t Attributes = 0;
  // The attributes are kept in the file along with the data, so the variable has the same access
  // rights after the reset.
  ASSERT_TRUE(GetVariableData(u"Kept", kTestGuid, nullptr, &Attributes));
  EXPECT_EQ(Attributes, kNvBsRt);
}

TEST_F(VariablesTest, WithoutAStorePathNothingTouchesTheDisk) {
  // The runtime is started again without a path, so even a variable marked non-volatile lives in
  // memory alone.
  Opts.StorePath.clear();
  ASSERT_EQ(RuntimeInit(Opts), EFI_SUCCESS);
  Rt = RuntimeServices();
  EXPECT_EQ(Set(u"Memory", kNvBs, Bytes("only")), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Memory"), "only");
  // The variable was stored and read back, yet the test directory holds no file at all.
  EXPECT_TRUE(std::filesystem::is_empty(Dir));
}

} // namespace
} // namespace sim
