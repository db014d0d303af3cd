// The memory profile choice and its overclocking bytes, and the memory
// controller's read-outs per channel (device 0x18 and the SMN controllers)
// and the rail voltages.
#include "engine/ui/BrowserControls.h"
#include "tests/frontend/BoardFixture.h"

namespace {

using board_test::BoardTest;
using board_test::kOcmrIndex;
using board_test::kSetupIndex;

class MemoryProfileTest : public BoardTest {
protected:
  // The three accessors return references into the live setup data, so an assignment in a test is
  // seen by the code under test, and what that code writes can be read back through them.
  uint8_t &Choice() { return Live(kSetupIndex)[SETUP_MEMORY_PROFILE_CHOICE]; }
  uint8_t &Automatic() { return Live(kOcmrIndex)[OCMR_AUTOMATIC]; }
  uint8_t &Select() { return Live(kOcmrIndex)[OCMR_PROFILE_SELECT]; }
};

TEST_F(MemoryProfileTest, ChoiceIsByte452OfSetupWithFourChoices) {
  Choice() = 2;
  UINT8 Got = 0, Count = 0;
  EXPECT_EQ(GetMemoryProfileChoice(&Got, &Count), EFI_SUCCESS);
  EXPECT_EQ(Got, 2);
  EXPECT_EQ(Count, 4);
}

TEST_F(MemoryProfileTest, EachChoiceSetsItsTwoOverclockingBytes) {
  struct {
    UINT8 Choice, Automatic, Select;
  } const Cases[] = {{0, 1, 0}, {1, 0, 0}, {2, 0, 1}};
  for (const auto &C : Cases) {
    // Starts from Manual because choosing the current value again writes nothing; from 3, each of
    // the choices 0, 1 and 2 is a change.
    Choice() = 3;
    // No case expects a 9, so a byte that was not written cannot pass by chance.
    Automatic() = Select() = 9;
    gResetOnExit = FALSE;
    EXPECT_EQ(SetMemoryProfileChoice(C.Choice), EFI_SUCCESS);
    EXPECT_EQ(Choice(), C.Choice);
    EXPECT_EQ(Automatic(), C.Automatic) << (int)C.Choice;
    EXPECT_EQ(Select(), C.Select) << (int)C.Choice;
    EXPECT_TRUE(gResetOnExit);
  }
  // Manual changes nothing of the overclocking bytes.
  Automatic() = Select() = 9;
  // The loop ended on choice 2, so going to 3 is a real change and the untouched bytes are not
  // just the effect of repeating a choice.
  EXPECT_EQ(SetMemoryProfileChoice(3), EFI_SUCCESS);
  EXPECT_EQ(Automatic(), 9);
  EXPECT_EQ(Select(), 9);
}

TEST_F(MemoryProfileTest, TheSameChoiceAgainWritesNothingAndAsksForNoReset) {
  Choice() = 1;
  // Choice 1 would set both bytes to 0, so the surviving 7s show that the call stopped before
  // writing.
  Automatic() = Select() = 7;
  gResetOnExit = FALSE;
  EXPECT_EQ(SetMemoryProfileChoice(1), EFI_SUCCESS);
  EXPECT_EQ(Automatic(), 7);
  EXPECT_FALSE(gResetOnExit);
}

TEST_F(MemoryProfileTest, AHandEditAfterAChoiceTurnsItToManual) {
  Choice() = 0;
  // Choice 2 writes the pair (0, 1) and remembers it. The first sync finds the bytes as remembered
  // and keeps the choice.
  ASSERT_EQ(SetMemoryProfileChoice(2), EFI_SUCCESS);
  SyncMemoryProfileChoice();
  EXPECT_EQ(Choice(), 2);
  // The pair is now (0, 0), which is what choice 1 would write. The sync still goes to Manual: it
  // compares with the remembered bytes and does not look for a choice that fits.
  Select() = 0; // the user sets the profile byte by hand in Advanced Mode
  SyncMemoryProfileChoice();
  EXPECT_EQ(Choice(), MEMORY_PROFILE_MANUAL);
}

TEST_F(MemoryProfileTest, TheFirstSyncRemembersAndNeverTurnsToManual) {
  Choice() = 1;
  Automatic() = 1;
  // The pair (1, 1) belongs to none of the choices. With nothing remembered yet, the first sync
  // takes it as the starting point and keeps choice 1; the change to (0, 1) afterwards is what
  // turns it to Manual.
  Select() = 1;
  SyncMemoryProfileChoice();
  EXPECT_EQ(Choice(), 1);
  Automatic() = 0;
  SyncMemoryProfileChoice();
  EXPECT_EQ(Choice(), MEMORY_PROFILE_MANUAL);
  // Loading defaults remembers the new bytes: the next sync keeps the choice.
  Choice() = 0;
  // Choice 0 would write (1, 0) while the bytes are (0, 1), and the choice stays all the same,
  // since the bytes have just been remembered as they are.
  RememberMemoryProfileSettings();
  SyncMemoryProfileChoice();
  EXPECT_EQ(Choice(), 0);
}

TEST_F(MemoryProfileTest, PageAnimationFollowsByte453) {
  // The stored byte is inverted: 0 means that the animation is on, 1 that it is off.
  Live(kSetupIndex)[SETUP_PAGE_ANIMATION] = 0;
  EXPECT_TRUE(IsPageAnimationEnabled());
  Live(kSetupIndex)[SETUP_PAGE_ANIMATION] = 1;
  EXPECT_FALSE(IsPageAnimationEnabled());
}

class MemoryWithoutSetupServices : public BoardTest {
  // Without the services the setup data cannot be looked up, which puts the functions on their
  // failure path.
  bool InstallServices() const override { return false; }
};

TEST_F(MemoryWithoutSetupServices, ChoiceOperationsReturnTheLookupsStatus) {
  // 0xAA marks both outputs, and the check on Choice shows that a failed lookup does not write it.
  UINT8 Choice = 0xAA, Count = 0xAA;
  EXPECT_EQ(GetMemoryProfileChoice(&Choice, &Count), EFI_NOT_FOUND);
  EXPECT_EQ(Choice, 0xAA);
  gResetOnExit = FALSE;
  EXPECT_EQ(SetMemoryProfileChoice(1), EFI_NOT_FOUND);
  EXPECT_FALSE(gResetOnExit);
  // Returns no status, so the test asks only that the call gets through without setup data.
  SyncMemoryProfileChoice();
  // With no byte to read the answer is off, unlike a byte of 0, which means on.
  EXPECT_FALSE(IsPageAnimationEnabled());
}

// ---- read-outs --------------------------------------------------------------------------

class ReadoutTest : public BoardTest {
protected:
  /// Classifies the question (as the page builders do first), then reads the item.
  static std::string Readout(UINT16 PromptId, UINT8 Kind) {
    UINT8 Flag = 0;
    BoardInfoClassifyMemoryQuestion(PromptId, &Flag);
    // Starts with a text in place, so a read-out that has nothing to show must replace it by an
    // empty one; if it did not, "old" would come back.
    CHAR16 *Text = BoardFormatText(u"old");
    BoardInfoGetMemoryStatusText(PromptId, Kind, &Text);
    return Take(Text);
  }
};

TEST_F(ReadoutTest, ClassifiesRegisterReadoutsAndRails) {
  sim::SetPlatformRegister(1);
  UINT8 Flag = 0;
  EXPECT_TRUE(BoardInfoClassifyMemoryQuestion(2038, &Flag));
  EXPECT_EQ(Flag, MEMORY_QUESTION_REGISTER);
  EXPECT_TRUE(BoardInfoClassifyMemoryQuestion(2113, &Flag)); // an impedance
  EXPECT_EQ(Flag, MEMORY_QUESTION_REGISTER);
  EXPECT_TRUE(BoardInfoClassifyMemoryQuestion(1975, &Flag));
  EXPECT_EQ(Flag, MEMORY_QUESTION_RAIL);
  // A question that is not recognised must leave the flag alone, and 42 makes a write visible.
  Flag = 42;
  EXPECT_FALSE(BoardInfoClassifyMemoryQuestion(2183, &Flag)); // an SMN-only field
  EXPECT_EQ(Flag, 42);
  sim::SetPlatformRegister(4);
  EXPECT_TRUE(BoardInfoClassifyMemoryQuestion(2183, &Flag));
  // The assignment yields Flag itself, so this resets the marker and passes its address in one
  // step.
  EXPECT_FALSE(BoardInfoClassifyMemoryQuestion(2106, &(Flag = 42))); // type 1 only
  EXPECT_EQ(Flag, 42);
}

TEST_F(ReadoutTest, Type1ReadsEachChannelThroughDevice18) {
  sim::SetPlatformRegister(1);
  // One populated slot is enough for a channel: A is marked through register 0x40 and B through
  // 0x48.
  sim::SetDctRegister(0, 0x40, 1); // both channels populated
  sim::SetDctRegister(1, 0x48, 1);
  // The two channels hold different values, so reading the wrong one shows. The low bits 0x16 and
  // 0x11 give 22 and 17; the 0x300 above them must be masked off.
  sim::SetDctRegister(0, 0x200, 0x0000'0316);
  sim::SetDctRegister(1, 0x200, 0x0000'0311);
  sim::SetDctRegister(0, 0x2A0, 0x0123'0456);
  sim::SetDctRegister(1, 0x2A0, 0x0321'0654);
  // Channel A shows the low byte of its register, 0x2B = 43, and channel B the next byte of its
  // own, 0x3C = 60. The other bytes differ, so a mixed-up field or channel is noticed.
  sim::SetDctRegister(0, 0x228, 0x0000'1A2B);
  sim::SetDctRegister(1, 0x228, 0x0000'3C4D);
  // Bit 20 set gives a field of 1, shown as 2. Channel B's register is not set here and shows 0 +
  // 1 = 1.
  sim::SetDctRegister(0, 0x094, 1u << 20);
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_A), "   22");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_B), "   17");
  EXPECT_EQ(Readout(2050, MEMORY_READOUT_CHANNEL_A), " 1110"); // bits 0-10
  EXPECT_EQ(Readout(2050, MEMORY_READOUT_CHANNEL_B), "  801"); // bits 16-26
  EXPECT_EQ(Readout(2230, MEMORY_READOUT_CHANNEL_A), "   43");
  EXPECT_EQ(Readout(2230, MEMORY_READOUT_CHANNEL_B), "   60");
  EXPECT_EQ(Readout(2106, MEMORY_READOUT_CHANNEL_A), "    2"); // the field + 1
  EXPECT_EQ(Readout(2106, MEMORY_READOUT_CHANNEL_B), "    1");
}

TEST_F(ReadoutTest, Type1ImpedancesReadTheIndirectPortAsOhms) {
  sim::SetPlatformRegister(1);
  sim::SetDctRegister(0, 0x40, 1);
  sim::SetDctRegister(1, 0x40, 0);       // channel B without memory
  sim::SetDctIndirect(0, 0x3041, 0xC7);  // 2108: 0x07 after the mask
  sim::SetDctIndirect(0, 0x18041, 0xB1); // 2113: 0x31 = 49
  // The raw value 3 has no resistance assigned, so the text is 0. That differs from the empty text
  // of a channel without memory.
  sim::SetDctIndirect(0, 0x1B04D, 0x3);  // 2114: no such value
  EXPECT_EQ(Readout(2108, MEMORY_READOUT_CHANNEL_A), "   40");
  EXPECT_EQ(Readout(2113, MEMORY_READOUT_CHANNEL_A), " 53.3");
  EXPECT_EQ(Readout(2114, MEMORY_READOUT_CHANNEL_A), "    0");
  // Channel B has no memory: empty, even for an impedance field.
  EXPECT_EQ(Readout(2108, MEMORY_READOUT_CHANNEL_B), "");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_B), "");
}

TEST_F(ReadoutTest, AStuckIndirectPortGivesAnEmptyTextAfterAFixedWait) {
  sim::SetPlatformRegister(1);
  sim::SetDctRegister(0, 0x40, 1);
  sim::SetDctIndirect(0, 0x3041, 0x07);
  sim::SetDctIndirectStuck(true);
  size_t Before = sim::HardwareLog().size();
  EXPECT_EQ(Readout(2108, MEMORY_READOUT_CHANNEL_A), "");
  // Counts the reads of the indirect port's control register, device 0x18, function 2, offset
  // 0x98, at 0xF80C2098 in configuration space. An exact match with the limit shows that the wait
  // ends by count, without a further try.
  size_t Polls = 0;
  for (size_t I = Before; I < sim::HardwareLog().size(); I++) {
    const sim::HwAccess &A = sim::HardwareLog()[I];
    Polls += !A.Write && A.Kind == "mem" &&
             A.Address == 0xF8000000ull + (0x18u << 15) + (2u << 12) + 0x98;
  }
  EXPECT_EQ(Polls, (size_t)MEMORY_INDIRECT_PORT_POLLS);
}

TEST_F(ReadoutTest, SmnTypesPickTheirChannelsController) {
  // Types 2 and 5 show the controller at 0x150000 as channel A, 3 and 4 the one at 0x50000.
  sim::SetSmn(0x150200, 0x81); // present (low 7 bits)
  sim::SetSmn(0x50200, 0x80);  // absent
  sim::SetSmn(0x150204, 0x2A);
  // 0x15 is 21, a value that must not appear in any read-out, because this controller counts as
  // absent.
  sim::SetSmn(0x50204, 0x15);
  // Places the field at bit 22, so the read-out must shift it down to get 0x1F5 = 501.
  sim::SetSmn(0x150260, 0x1F5u << 22);
  sim::SetPlatformRegister(2);
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_A), "   42");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_B), "");
  EXPECT_EQ(Readout(2260, MEMORY_READOUT_CHANNEL_A), "  501");
  // The registers stay as they are and only the type changes, so the same 42 moves from channel A
  // to channel B.
  sim::SetPlatformRegister(3);
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_A), "");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_B), "   42");
  bool IndexWritten = false;
  for (const sim::HwAccess &A : sim::HardwareLog()) {
    // The controller is read through an index register at 0xB8 in PCI configuration space. Finding
    // 0x150204 written there shows that the value came from that address.
    IndexWritten |= A.Kind == "pci" && A.Write && A.Address == 0xB8 && A.Value == 0x150204;
  }
  EXPECT_TRUE(IndexWritten);
}

// The default board (type 2) has both controllers trained for its DDR4-3200
// 16-18-18-38 modules: every timing row of DRAM Timing Configuration reads
// the same value in both channels.
TEST_F(ReadoutTest, TheDefaultBoardShowsEachChannelsTimings) {
  struct {
    UINT16 PromptId;
    const char *Text;
  } const Timings[] = {
      {2038, "   16"}, {2183, "   18"}, {2185, "   18"}, {2042, "   18"}, {2044, "   38"},
      {2236, "   56"}, {2147, "    4"}, {2238, "    4"}, {2153, "    6"}, {2240, "    6"},
      {2264, "    4"}, {2242, "   24"}, {2262, "   16"}, {2248, "   12"}, {2266, "    1"},
      {2256, "  560"}, {2258, "  416"}, {2260, "  256"},
  };
  for (const auto &T : Timings) {
    EXPECT_EQ(Readout(T.PromptId, MEMORY_READOUT_CHANNEL_A), T.Text) << T.PromptId;
    EXPECT_EQ(Readout(T.PromptId, MEMORY_READOUT_CHANNEL_B), T.Text) << T.PromptId;
  }
  // A controller that has not trained reads as an empty channel.
  sim::SetSmn(0x50200, 0);
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_A), "   16");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_CHANNEL_B), "");
  // Set to type 1, the board answers the same timings through device 0x18.
  sim::SetPlatformRegister(1);
  const struct {
    UINT16 PromptId;
    const char *Text;
  } Type1[] = {{2038, "   16"}, {2040, "   18"}, {2042, "   18"}, {2044, "   38"},
               {2046, "   56"}, {2147, "    4"}, {2153, "    6"}, {2143, "   16"}};
  for (const auto &T : Type1) {
    EXPECT_EQ(Readout(T.PromptId, MEMORY_READOUT_CHANNEL_A), T.Text) << T.PromptId;
    EXPECT_EQ(Readout(T.PromptId, MEMORY_READOUT_CHANNEL_B), T.Text) << T.PromptId;
  }
}

TEST_F(ReadoutTest, RailVoltagesAndTheOtherKinds) {
  struct {
    uint64_t MilliVolts;
    const char *Text;
  } const Rails[] = {
      {1005, "1.005V"}, {1050, "1.050V"}, {1200, "1.200V"}, {0, "0.000V"}, {12345, "12.345V"}};
  for (const auto &R : Rails) {
    sim::SetRailVoltage(1888, R.MilliVolts);
    EXPECT_EQ(Readout(1888, MEMORY_READOUT_RAIL), R.Text);
  }
  // Kinds 2, 3 and 7 have no read-out and give an empty text. MEMORY_READOUT_ZERO gives a fixed 0,
  // padded to three characters where the register values take five.
  EXPECT_EQ(Readout(2038, 2), "");
  EXPECT_EQ(Readout(2038, 3), "");
  EXPECT_EQ(Readout(2038, MEMORY_READOUT_ZERO), "  0");
  EXPECT_EQ(Readout(2038, 7), "");
}

class ReadoutWithoutRails : public ReadoutTest {
  sim::BoardServicesOptions Services() const override {
    sim::BoardServicesOptions O;
    // Takes away the rail voltage service, so the read-out has no source to ask and must fall back
    // to 0.000V and not to an empty text.
    O.RailVoltages = false;
    return O;
  }
};

TEST_F(ReadoutWithoutRails, AMissingRailReadsZero) {
  EXPECT_EQ(Readout(1992, MEMORY_READOUT_RAIL), "0.000V");
}

} // namespace
