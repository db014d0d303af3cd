// The setup-data blob, byte by byte as the engine reads it, and the checked
// reader that refuses corrupt blobs at the position of the fault.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/setupdata/Description.h"
#include "tools/setupdata/SetupDataBuilder.h"
#include "tools/setupdata/SetupDataReader.h"

namespace setupdata {
namespace {

const EFI_GUID kEngineFormSet = {
    0xCCABC0B2, 0x811A, 0x4DE8, {0x8A, 0x4B, 0xF3, 0xF9, 0x5C, 0xCB, 0xC5, 0x0D}};
const EFI_GUID kPlatformFormSet = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const EFI_GUID kBootManager = {
    0xE6DEADCC, 0x33ED, 0x4C32, {0xAF, 0x9E, 0xB4, 0xD4, 0x45, 0x16, 0x37, 0x1D}};

// Reads a little-endian value. EXPECT_LE records the failure but lets the test go on, so at() is
// what stops an access past the end, by throwing. The wider readers below are built on this one
// and inherit the check.
uint16_t U16(const std::vector<uint8_t> &B, size_t At) {
  EXPECT_LE(At + 2, B.size());
  return (uint16_t)(B.at(At) | B.at(At + 1) << 8);
}
uint32_t U32(const std::vector<uint8_t> &B, size_t At) {
  return (uint32_t)U16(B, At) | (uint32_t)U16(B, At + 2) << 16;
}
uint64_t U64(const std::vector<uint8_t> &B, size_t At) {
  return (uint64_t)U32(B, At) | (uint64_t)U32(B, At + 4) << 32;
}
// Overwrites four bytes in place, low byte first, and throws past the end. The size of the blob
// stays the same, so a corruption made with it changes one field and moves nothing.
void SetU32(std::vector<uint8_t> &B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; I++) {
    B.at(At + I) = (uint8_t)(V >> (8 * I));
  }
}
// Compares the bytes as they lie in memory and returns false, without reading, when fewer than 16
// remain.
bool GuidAt(const std::vector<uint8_t> &B, size_t At, const EFI_GUID &G) {
  return At + 16 <= B.size() && std::memcmp(B.data() + At, &G, 16) == 0;
}
// Collects UTF-16 units up to the NUL. A name without one runs on until U16 throws at the end of
// the blob.
std::u16string NameAt(const std::vector<uint8_t> &B, size_t At) {
  std::u16string S;
  for (char16_t C; (C = (char16_t)U16(B, At)) != 0; At += 2) {
    S += C;
  }
  return S;
}

/// Two form sets, two GUID records, variables 1 and 3 (0 and 2 left as gaps),
/// a main page with a spacer, a numeric control with two DEFAULT entries and
/// a one-byte control, and a modal page without controls.
SetupDataBuilder SmallBoard() {
  SetupDataBuilder B(kEngineFormSet, 7);
  B.Screen(0x10, 0x11);
  B.AddFormSet(kEngineFormSet);
  B.AddFormSet(kPlatformFormSet, 1, 2, 0x1234);
  B.AddGuid(kBootManager, 1, 1);
  B.AddGuid(kGlobal, 18).Text = u"\\EFI\\BOOT\\BOOTX64.EFI";
  B.AddVariable(1, u"PlatformLang", kGlobal, 6).Flags = VARIABLE_FLAG_EFI_VARIABLE;
  Variable &Timeout = B.AddVariable(3, u"Timeout", kGlobal, 2);
  // Differs from the default of 7 that PlatformLang keeps, so the layout test sees both a default
  // and an explicit value.
  Timeout.Attributes = 2;
  Timeout.VarStoreId = 0x1001;
  Timeout.NameStringId = 0x55;
  Timeout.HiiHandle = 0xAB;
  B.AddPage(0, 1, 0x20).HiiHandle = 0x99;
  B.AddControl(0x02).HiiHandle = CONTROL_HANDLE_ENGINE;
  Control &N = B.AddControl(0x07);
  // The ids given here differ from one another, so an id written to another's offset shows up in
  // the layout test.
  N.VariableIndex = 3;
  N.QuestionId = 0x1234;
  N.DevicePathStringId = 0x77;
  N.TargetQuestionId = 0x4321;
  N.TargetPageIndex = 1;
  N.Flags = 0x0528;
  N.HelpStringId = 0x31;
  N.ScopeOpcodeBase = 3;
  N.Opcode = 0x40;
  N.Condition = 0x38;
  N.PromptStringId = 0x30;
  N.ValueSize = 2;
  N.MfgDefault = {0x01, 0x02};
  N.StdDefault = {0x03, 0x04};
  // Each entry is stored as a two-byte id followed by ValueSize bytes, so these two take 8 bytes
  // after the 4 bytes of mfg and std values.
  N.Defaults = {{0x0000, {0x05, 0x06}}, {0x0020, {0x07, 0x08}}};
  // Placed after the control with the odd length of 76 bytes, so that its own offset shows the
  // rounding to 8.
  B.AddControl(0x05).ValueSize = 1;
  Page &Modal = B.AddPage(1, 0x2711, 0x21);
  Modal.ParentPageIndex = 0;
  Modal.Flags = PAGE_FLAG_MODAL;
  return B;
}

// Takes the table offsets from the header slots at 40 to 64 and follows them as a reader would.
// Offsets do not share one base: pages count from the blob start, controls from the control area,
// and variables, GUIDs and form sets from their own table.
TEST(SetupDataLayout, EveryRecordSitsWhereTheEngineReadsIt) {
  std::vector<uint8_t> B = SmallBoard().Build();
  ASSERT_GE(B.size(), 68u);
  EXPECT_EQ(std::string(B.begin(), B.begin() + 8), "ORNSETUP");
  EXPECT_EQ(U32(B, 12), B.size());
  EXPECT_TRUE(GuidAt(B, 20, kEngineFormSet));
  EXPECT_EQ(U32(B, 36), 7u);

  size_t Screen = U32(B, 40);
  EXPECT_EQ(U16(B, Screen + 8), 0x10);
  EXPECT_EQ(U16(B, Screen + 10), 0x11);

  // Page table: offsets from the blob start.
  size_t Pages = U32(B, 44);
  ASSERT_EQ(U32(B, Pages), 2u);
  // The table is a count followed by one four-byte offset per page, so page k has its slot at 4 +
  // 4k.
  size_t Main = U32(B, Pages + 4), Modal = U32(B, Pages + 8);
  EXPECT_EQ(Main % 8, 0u);
  EXPECT_EQ(U64(B, Main + 0), 0x99u);
  EXPECT_EQ(U16(B, Main + 8), 0);
  EXPECT_EQ(U16(B, Main + 10), 1);
  EXPECT_EQ(U16(B, Main + 14), 0x20);
  EXPECT_EQ(U16(B, Main + 16), 0);
  // The control count ends the fixed 32 bytes of a page; one four-byte offset per control follows
  // from +32.
  EXPECT_EQ(U32(B, Main + 28), 3u);
  EXPECT_EQ(U16(B, Modal + 8), 1);
  EXPECT_EQ(U16(B, Modal + 10), 0x2711);
  // This word tells whether the page has a parent. The index at +18 cannot do so alone, because 0
  // is a valid parent page.
  EXPECT_EQ(U16(B, Modal + 16), 1);
  EXPECT_EQ(U16(B, Modal + 18), 0);
  // Written as a number and not as PAGE_FLAG_MODAL, so a changed constant fails here.
  EXPECT_EQ(U32(B, Modal + 20), 0x10u);
  EXPECT_EQ(U32(B, Modal + 28), 0u);
  // The loader copies 40 bytes of a page without controls: they are the page's own, zero.
  EXPECT_EQ(U64(B, Modal + 32), 0u);

  // Control offsets count from the control area; records on 8-byte boundaries.
  size_t Area = U32(B, 48);
  // Modal has 32 fixed bytes and no control offsets; the area must start 8 bytes later so that the
  // 40 copied bytes do not reach into the first control.
  EXPECT_GE(Area, Modal + 40);
  EXPECT_EQ(U32(B, Main + 32), 0u);
  size_t Spacer = Area + U32(B, Main + 32);
  EXPECT_EQ(U64(B, Spacer), CONTROL_HANDLE_ENGINE);
  EXPECT_EQ(U16(B, Spacer + 20), 0x02);
  EXPECT_EQ(U16(B, Spacer + 24), 0xFFFF) << "no target";
  EXPECT_EQ(U32(B, Main + 36), 64u) << "a 64-byte record, the next on the next boundary";
  size_t N = Area + U32(B, Main + 36);
  EXPECT_EQ(U32(B, N + 8), 3u);
  EXPECT_EQ(U16(B, N + 12), 0x1234);
  EXPECT_EQ(U16(B, N + 14), 0x77);
  EXPECT_EQ(B[N + 16], 2) << "DefaultCount";
  EXPECT_EQ(U16(B, N + 18), 0x4321);
  EXPECT_EQ(U16(B, N + 20), 0x07);
  EXPECT_EQ(U16(B, N + 22), 0) << "PageIndex";
  EXPECT_EQ(U16(B, N + 24), 1);
  EXPECT_EQ(U32(B, N + 28), 0x0528u);
  EXPECT_EQ(U16(B, N + 32), 0x31);
  EXPECT_EQ(U16(B, N + 36), 3);
  EXPECT_EQ(U64(B, N + 40), 0x40u);
  EXPECT_EQ(U64(B, N + 48), 0x38u);
  // The two words at +56 and +58 both hold the value size of 2.
  EXPECT_EQ(U16(B, N + 56), 2);
  EXPECT_EQ(U16(B, N + 58), 2);
  EXPECT_EQ(U16(B, N + 60), 0x30);
  // Mfg value, std value, then the two entries with their ids in front: 2 + 2 + 2 x (2 + 2) = 12
  // bytes, which end the record at 76.
  const std::vector<uint8_t> Tail = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00,
                                     0x05, 0x06, 0x20, 0x00, 0x07, 0x08};
  EXPECT_EQ(std::vector<uint8_t>(B.begin() + N + 64, B.begin() + N + 76), Tail);
  EXPECT_EQ(U32(B, Main + 40), 64u + 80u) << "76 bytes, rounded up to the boundary";
  // 144 is the sum above, 64 for the spacer and 80 for the numeric control.
  EXPECT_EQ(U16(B, Area + 144 + 20), 0x05);

  // Variable table: offsets from the table; gaps are zeroed records.
  size_t Vars = U32(B, 52);
  EXPECT_EQ(Vars % 8, 0u);
  // The count is the highest index plus one, so variables 1 and 3 give four slots. A variable is
  // found by its position, which is why the gaps need records of their own.
  ASSERT_EQ(U32(B, Vars), 4u);
  for (size_t I = 0; I < 4; I++) {
    EXPECT_EQ((Vars + U32(B, Vars + 4 + 4 * I)) % 8, 0u);
  }
  size_t Gap = Vars + U32(B, Vars + 4);
  EXPECT_EQ(std::vector<uint8_t>(B.begin() + Gap, B.begin() + Gap + 128),
            std::vector<uint8_t>(128, 0));
  size_t Lang = Vars + U32(B, Vars + 8);
  EXPECT_TRUE(GuidAt(B, Lang, kGlobal));
  // The name field runs from +16 to the attributes at +96: 80 bytes, or 40 units including the
  // NUL.
  EXPECT_EQ(NameAt(B, Lang + 16), u"PlatformLang");
  EXPECT_EQ(U32(B, Lang + 96), 7u) << "attributes default to 7";
  // The flag is compared as a number for the same reason as the modal flag of the page.
  EXPECT_EQ(U32(B, Lang + 104), 0x1000u);
  EXPECT_EQ(U16(B, Lang + 120), 6);
  size_t Time = Vars + U32(B, Vars + 16);
  EXPECT_EQ(NameAt(B, Time + 16), u"Timeout");
  EXPECT_EQ(U32(B, Time + 96), 2u);
  EXPECT_EQ(U32(B, Time + 100), 0x1001u);
  EXPECT_EQ(U16(B, Time + 108), 0x55);
  EXPECT_EQ(U64(B, Time + 112), 0xABu);
  EXPECT_EQ(U16(B, Time + 120), 2);

  // One length entry per form set after the first; its size is the next offset minus this one.
  size_t Lengths = U32(B, 56);
  // An entry takes 8 bytes, so a difference of 8 means one entry for two form sets. No count is
  // stored; padding between this table and the GUID table would be read as further entries.
  EXPECT_EQ(U32(B, 60) - Lengths, 8u);
  EXPECT_EQ(U32(B, Lengths), 0x1234u);

  size_t Guids = U32(B, 60);
  ASSERT_EQ(U32(B, Guids), 2u);
  size_t G0 = Guids + U32(B, Guids + 4), G1 = Guids + U32(B, Guids + 8);
  EXPECT_TRUE(GuidAt(B, G0, kBootManager));
  // Flags are at +96 and the kind at +100. Both are 1 in this record; the 18 of the second record
  // is what tells the kind's place from that of the flags.
  EXPECT_EQ(B[G0 + 96], 1);
  EXPECT_EQ(U32(B, G0 + 100), 1u);
  EXPECT_TRUE(GuidAt(B, G1, kGlobal));
  EXPECT_EQ(NameAt(B, G1 + 16), u"\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ(U32(B, G1 + 100), 18u);

  // Form-set records follow the offsets back to back: first + 20 x k.
  size_t Sets = U32(B, 64);
  ASSERT_EQ(U32(B, Sets), 2u);
  size_t First = Sets + U32(B, Sets + 4);
  // The count and two offsets take 4 + 2 x 4 = 12 bytes, and the first record follows without
  // padding.
  EXPECT_EQ(First, Sets + 12);
  EXPECT_EQ(Sets + U32(B, Sets + 8), First + 20);
  EXPECT_TRUE(GuidAt(B, First, kEngineFormSet));
  EXPECT_TRUE(GuidAt(B, First + 20, kPlatformFormSet));
  // A record is a 16-byte GUID, a class and a subclass, 20 bytes in all. First + 36 is therefore
  // the class of the second record: 20 + 16.
  EXPECT_EQ(U16(B, First + 36), 1);
  EXPECT_EQ(U16(B, First + 38), 2);
}

TEST(SetupDataLayout, ABlobWithoutControlsStillHasAControlToCopy) {
  SetupDataBuilder B(kEngineFormSet);
  B.AddFormSet(kEngineFormSet);
  B.AddPage(0, 1, 0x20);
  std::vector<uint8_t> Blob = B.Build();
  size_t Area = U32(Blob, 48);
  // The 64 zero bytes must end before the variable table; otherwise a copy of one control would
  // pick up variable data. As an ASSERT it also guards the iterators below.
  ASSERT_LE(Area + 64, U32(Blob, 52));
  EXPECT_EQ(std::vector<uint8_t>(Blob.begin() + Area, Blob.begin() + Area + 64),
            std::vector<uint8_t>(64, 0));
}

TEST(SetupDataReader, ReadsBackWhatWasBuiltAndItsDumpCompilesToTheSameBytes) {
  SetupDataBuilder Builder = SmallBoard();
  std::vector<uint8_t> Blob = Builder.Build();
  SetupDescription D = ReadSetupData(Blob);
  // The gaps count too: they are read back as variables, and the dump has to keep them for the
  // bytes to match.
  EXPECT_EQ(D.Variables.size(), 4u);
  ASSERT_EQ(D.Pages.size(), 2u);
  ASSERT_EQ(D.Pages[0].Controls.size(), 3u);
  EXPECT_EQ(D.Pages[0].Controls[1].Defaults.size(), 2u);
  EXPECT_EQ(D.FormSets[1].PackageLength, 0x1234u);
  // Goes from the blob through reader, dump, parser and builder back to a blob. A field lost or
  // changed at one of these steps shows as different bytes, unless the builder's default happens
  // to equal it.
  EXPECT_EQ(BuildSetupData(ParseDescription(DumpSetupData(D))), Blob);
}

// One way to damage a good blob. Offset is worked out from the blob and not fixed, because the
// tables move whenever SmallBoard changes.
struct Corruption {
  const char *Name;
  std::function<void(std::vector<uint8_t> &)> Apply;
  std::function<size_t(const std::vector<uint8_t> &)> Offset; // where the reader must point
};

TEST(SetupDataReader, RefusesCorruptBlobsAtTheFaultsPosition) {
  const std::vector<uint8_t> Good = SmallBoard().Build();
  auto At = [](size_t Where) { return [Where](const std::vector<uint8_t> &) { return Where; }; };
  // These helpers find a slot by following the header: skip the count for the first page, then +32
  // in that page for its first control and +36 for its second.
  auto PageSlot = [](const std::vector<uint8_t> &B) { return U32(B, 44) + 4; };
  auto FirstControlSlot = [](const std::vector<uint8_t> &B) { return U32(B, U32(B, 44) + 4) + 32; };
  auto SecondControl = [](const std::vector<uint8_t> &B) {
    return U32(B, 48) + U32(B, U32(B, U32(B, 44) + 4) + 36);
  };
  // Slot 1, at 4 + 4 x 1, belongs to PlatformLang, the first slot that is not a gap.
  auto VarSlot = [](const std::vector<uint8_t> &B) { return U32(B, 52) + 8; };
  // Some values aim at 32-bit arithmetic: a page count of 0x40000000 times 4 bytes wraps to 0, and
  // an offset of 0xFFFFFFF0 wraps once 16 is added, so a check on the wrapped result would accept
  // them. Adding 4 to a record offset stays inside the blob but breaks the 8-byte boundary.
  const Corruption Cases[] = {
      {"truncated header", [](auto &B) { B.resize(40); }, At(0)},
      {"signature", [](auto &B) { B[0] = 'X'; }, At(0)},
      {"size beyond the data", [](auto &B) { SetU32(B, 12, (uint32_t)B.size() + 8); }, At(12)},
      {"page table past the end", [](auto &B) { SetU32(B, 44, (uint32_t)B.size()); }, At(44)},
      {"page table misaligned", [](auto &B) { SetU32(B, 44, U32(B, 44) + 2); }, At(44)},
      {"page count too large", [](auto &B) { SetU32(B, U32(B, 44), 0x40000000); },
       [](const auto &B) { return (size_t)U32(B, 44); }},
      {"page record past the end", [&](auto &B) { SetU32(B, PageSlot(B), (uint32_t)B.size()); },
       PageSlot},
      {"page record misaligned", [&](auto &B) { SetU32(B, PageSlot(B), U32(B, PageSlot(B)) + 4); },
       PageSlot},
      {"control count too large",
       [](auto &B) { SetU32(B, U32(B, U32(B, 44) + 4) + 28, 0x01000000); },
       [](const auto &B) { return (size_t)U32(B, U32(B, 44) + 4) + 28; }},
      {"control offset past the end",
       [&](auto &B) { SetU32(B, FirstControlSlot(B), (uint32_t)B.size()); }, FirstControlSlot},
      {"control misaligned", [&](auto &B) { SetU32(B, FirstControlSlot(B), 4); }, FirstControlSlot},
      {"control defaults past the end",
       [&](auto &B) {
         // Both value sizes become 65535, so the mfg and std values and the two default entries
         // would need 2 x 65535 + 2 x 65537 = 262144 bytes. The reader must point at the default
         // count at +16, not at the sizes.
         size_t C = SecondControl(B);
         B[C + 56] = B[C + 58] = 0xFF;
         B[C + 57] = B[C + 59] = 0xFF;
       },
       [&](const auto &B) { return SecondControl(B) + 16; }},
      {"variable count too large", [](auto &B) { SetU32(B, U32(B, 52), 0x10000000); },
       [](const auto &B) { return (size_t)U32(B, 52); }},
      {"variable record misaligned",
       [&](auto &B) { SetU32(B, VarSlot(B), U32(B, VarSlot(B)) + 4); }, VarSlot},
      {"variable name without NUL",
       [&](auto &B) {
         // Fills exactly the 80 bytes of the name field, leaving no zero unit in it, while the
         // attributes behind it stay intact.
         size_t Name = U32(B, 52) + U32(B, VarSlot(B)) + 16;
         std::fill(B.begin() + Name, B.begin() + Name + 80, 'A');
       },
       [&](const auto &B) { return U32(B, 52) + U32(B, VarSlot(B)) + 16; }},
      {"length table not whole entries", [](auto &B) { SetU32(B, 56, U32(B, 56) + 4); }, At(56)},
      {"length table for too many form sets", [](auto &B) { SetU32(B, 56, U32(B, 56) - 8); },
       At(56)},
      {"GUID table past the end",
       [](auto &B) {
         // Both offsets move so that their difference stays 8, one whole length entry. With only
         // the GUID offset changed, the length table would have the wrong size and be blamed
         // first, at 56.
         SetU32(B, 60, (uint32_t)B.size() + 8);
         SetU32(B, 56, (uint32_t)B.size());
       },
       At(60)},
      {"form-set table past the end", [](auto &B) { SetU32(B, 64, 0xFFFFFFF0); }, At(64)},
      {"form-set records not back to back",
       [](auto &B) { SetU32(B, U32(B, 64) + 8, U32(B, U32(B, 64) + 8) - 4); },
       [](const auto &B) { return (size_t)U32(B, 64) + 8; }},
  };
  for (const Corruption &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh copy for each case, so one damage does not add to the next.
    std::vector<uint8_t> Bad = Good;
    // Worked out on the good blob, because the damage may hit the very offsets that the lookup
    // follows.
    size_t Expected = C.Offset(Good);
    C.Apply(Bad);
    try {
      ReadSetupData(Bad);
      ADD_FAILURE() << "accepted";
    } catch (const ReadError &E) {
      // The offset has to match exactly; another ReadError elsewhere in the blob does not count as
      // finding this fault.
      EXPECT_EQ(E.Offset, Expected) << E.what();
      EXPECT_NE(std::string(E.what()).find("offset 0x"), std::string::npos);
    }
  }
}

} // namespace
} // namespace setupdata
