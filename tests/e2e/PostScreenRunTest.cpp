// Boots the default board headless with quiet boot on and the enter-setup
// prompt enabled, as the board's settings leave them after a user chose
// them, and checks what POST puts in the frame buffer and the ACPI tables.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/gop/Gop.h"
#include "tests/e2e/BoardRun.h"

namespace {

using namespace e2e_test;

// The engine settings (quiet boot in byte 80) and the board's item control
// (the prompt in byte 7).
const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
const EFI_GUID kBoardItemControlGuid = {
    0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};

class PostScreenRun : public BoardRunTest {
protected:
  /// Sets one byte of a variable the first boot wrote.
  void SetStoredByte(const std::u16string &Name, const EFI_GUID &Guid, size_t Offset,
                     uint8_t Value) {
    PrepareStore([&] {
      std::vector<uint8_t> Data;
      EXPECT_TRUE(sim::GetVariableData(Name, Guid, &Data));
      if (Data.size() > Offset) {
        Data[Offset] = Value;
        EXPECT_EQ(sim::PutVariable(Name, Guid, kNvBsRt, Data), EFI_SUCCESS);
      } else {
        ADD_FAILURE() << "variable too short: " << Data.size();
      }
    });
  }
};

TEST_F(PostScreenRun, QuietBootShowsTheLogoAndPromptAndPublishesTheBgrt) {
  BoardRun First = Boot();
  ASSERT_EQ(First.ExitCode, 0) << First.Log;
  SetStoredByte(u"ORNHLXSetup", kEngineSettingsGuid, 80, 2);
  SetStoredByte(u"SIBoardItemControl", kBoardItemControlGuid, 7, 1);

  fs::path Shot = Dir / "post.png";
  BoardRun Run = Boot(KeysOption("wait 1s\nscreenshot " + Shot.string() + "\n"));
  ASSERT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_NE(Run.Log.find("acpi: install BGRT"), std::string::npos) << Run.Log;

  std::vector<uint32_t> Pixels;
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::string Error;
  ASSERT_TRUE(sim::ReadPng(Shot.string(), &Pixels, &Width, &Height, &Error)) << Error;
  ASSERT_GT(Height, 100u);
  // The prompt is grey text centred 60 pixels above the bottom; the logo
  // stands in the upper half.
  size_t Grey = 0;
  size_t Logo = 0;
  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      uint32_t P = Pixels[(size_t)Y * Width + X];
      if (P == 0x989898 && Y >= Height - 60 - 19 && Y < Height - 60 + 19) {
        Grey++;
      } else if (P != 0 && Y < Height / 2) {
        Logo++;
      }
    }
  }
  EXPECT_GT(Grey, 50u) << "no prompt text";
  EXPECT_GT(Logo, 500u) << "no logo";
}

} // namespace
