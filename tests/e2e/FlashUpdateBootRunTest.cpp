// A flash update boot of the board (boot mode 0x12), with the update capsule
// handed over and without one: the capsule is flashed without a question and
// the board resets on its own; without one "Update failed!" is shown and
// POST goes on to boot.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/gop/Gop.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/update/UpdateImageBuilder.h"
#include "tests/support/Files.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace e2e_test;
using update_test::UpdateImageBuilder;

class FlashUpdateBoot : public BoardRunTest {};

TEST_F(FlashUpdateBoot, TheHandedOverCapsuleIsFlashedAndTheBoardResets) {
  UpdateImageBuilder Builder;
  Builder.How = update_test::Nesting::UefiCompressed;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  std::vector<uint8_t> Capsule =
      UpdateImageBuilder::OuterCapsule(UpdateImageBuilder::Wrap(Firmware));
  {
    std::ofstream Out(Dir / "update.cap", std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Capsule.data()), (std::streamsize)Capsule.size());
  }
  fs::path Shot = Dir / "success.png";
  BoardRun Run = Boot(
      "--capsule " + (Dir / "update.cap").string() + " " +
      KeysOption("wait-text Update successfully!\nwait 1s\nscreenshot " + Shot.string() + "\n"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  ExpectInOrder(Run.Log,
                {"[boot 1] board: capsule handed over", "[boot 1] flash: validate running accepted",
                 "[boot 1] flash: image driver started", "[boot 1] flash: validate image accepted",
                 "[boot 1] console: input locked", "[boot 1] flash: flash wrote",
                 "[boot 1] reset: cold", "[boot 2] boot: os-loader"});
  // Nobody pressed Ok: the 5-second timer reset the board.
  EXPECT_EQ(support::ReadFileBytes(Dir / "state" / "flash.bin"), Firmware);
  EXPECT_EQ(Run.Log.find("[boot 2] flash: image driver started"), std::string::npos) << Run.Log;
  // The success box reached the frame buffer: a blue panel with its text.
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0, Height = 0;
  std::string Error;
  ASSERT_TRUE(sim::ReadPng(Shot.string(), &Pixels, &Width, &Height, &Error)) << Error;
  size_t Blue = 0, Light = 0, Total = 0;
  for (uint32_t Y = 340; Y < 390; Y++) {
    for (uint32_t X = 340; X < 680; X++) {
      uint32_t P = Pixels[Y * Width + X];
      uint32_t R = (P >> 16) & 0xFF, G = (P >> 8) & 0xFF, B = P & 0xFF;
      Blue += B > 0x80 && R < 0x40 && G < 0x40;
      Light += R > 0xA0 && G > 0xA0 && B > 0xA0;
      Total++;
    }
  }
  EXPECT_GT(Blue, Total / 2);
  EXPECT_GT(Light, 300u) << "no text in the box";
  // The box is whole: the frame's bottom line runs under "Ok" (its last row, y 431 to 449).
  size_t Bottom = 0;
  for (uint32_t X = 340; X < 680; X++) {
    Bottom += (Pixels[439 * Width + X] & 0xFFFFFF) == 0xFFFFFF;
  }
  EXPECT_EQ(Bottom, 340u) << "the box's last row is missing";
  EXPECT_TRUE(MatchesGoldenImage(Shot, "flash/update-success-post.png", 40));
  // The board offers the internet road (byte 24 = 1), yet no update-method page shows.
  EXPECT_EQ(Run.Log.find("debug: page: shown 0xab825"), std::string::npos) << Run.Log;
}

TEST_F(FlashUpdateBoot, WithoutACapsuleUpdateFailedIsShownAndPostGoesOn) {
  BoardRun Run = Boot("--flash-update-boot " + KeysOption("wait-text Update failed!\nkey Enter\n"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Log;
  EXPECT_EQ(Run.Log.find("wait-text timed out"), std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find("flash: image driver started"), std::string::npos) << Run.Log;
  ExpectInOrder(Run.Log, {"[boot 1] boot: os-loader"});
}

} // namespace
