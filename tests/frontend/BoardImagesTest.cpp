// The board draws every image the front end's style tables name: none of
// them may fall back to the generated stand-in (a solid block that reads as
// a fault on screen), and every one is in the ranges the efi build's volume
// carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/nodes/StyleTable.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/zo/ZoMode.h"
#include "sim/board/ControlImages.h"

namespace {

struct NamedImage {
  uint32_t Key;
  uint16_t Id;
};

// The image ids a style table names, with the node each belongs to.
std::vector<NamedImage> ImagesNamedBy(const StyleEntry *Table) {
  std::vector<NamedImage> Images;
  for (const StyleEntry *Row = Table; Row->Key != 0; ++Row) {
    if (Row->PropertyId == PROP_IMAGE_ID) {
      uint16_t Id;
      std::memcpy(&Id, Row->Value, sizeof(Id));
      Images.push_back({Row->Key, Id});
    }
  }
  return Images;
}

bool InRanges(uint16_t Id) {
  for (const sim::ControlImageRange &Range : sim::ControlImageRanges()) {
    if (Id >= Range.First && Id <= Range.Last) {
      return true;
    }
  }
  return false;
}

TEST(BoardImages, EveryImageAStyleTableNamesIsDrawn) {
  struct Case {
    const char *Page;
    const StyleEntry *Table;
  };
  const Case Cases[] = {
      {"ZO Mode", gZoStyles},
      {"R-Fan Control", gRFanStyles},
      {"Advanced Mode frame", gAdvancedFrameStyles},
      {"form pages", gFormPageStyles},
  };
  for (const Case &Case : Cases) {
    std::vector<NamedImage> Images = ImagesNamedBy(Case.Table);
    EXPECT_FALSE(Images.empty()) << Case.Page;
    for (const NamedImage &Image : Images) {
      SCOPED_TRACE(std::string(Case.Page) + ": node " + std::to_string(Image.Key) + ", image " +
                   std::to_string(Image.Id));
      EXPECT_TRUE(InRanges(Image.Id));
      EXPECT_NE(sim::ControlImage(Image.Id, 0, 0), sim::GeneratedImage(Image.Id, 0, 0));
    }
  }
}

// A drawing of another size than its box is stretched into it; the icons
// leave the ground around them transparent so the bar's colour shows.
TEST(BoardImages, TheZoModeIconsFitTheirBoxes) {
  struct Case {
    uint16_t Id;
    uint32_t Width, Height;
    bool Transparent;
  };
  const Case Cases[] = {
      {1790, 120, 40, true}, // the maker's logo
      {1793, 16, 16, true},  // the fan chart's heading
      {1794, 32, 32, true},  // the boot menu button
      {1795, 1, 29, false},  // the bottom bar's divider
      {1804, 30, 30, true},  // the tuning's "Quiet" button
      {1805, 30, 30, true},  // the tuning's "Energy Saving" button
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(Case.Id);
    std::vector<uint8_t> Bmp = sim::ControlImage(Case.Id, 0, 0);
    ASSERT_GE(Bmp.size(), 54u);
    uint32_t Width, Height, PixelsAt;
    uint16_t Bits;
    std::memcpy(&PixelsAt, &Bmp[10], 4);
    std::memcpy(&Width, &Bmp[18], 4);
    std::memcpy(&Height, &Bmp[22], 4);
    std::memcpy(&Bits, &Bmp[28], 2);
    EXPECT_EQ(Width, Case.Width);
    EXPECT_EQ(Height, Case.Height);
    if (Case.Transparent) {
      ASSERT_EQ(Bits, 32);
      // The top left corner's alpha (the last row of a bottom-up bitmap).
      size_t Corner = PixelsAt + (Height - 1) * Width * 4;
      EXPECT_EQ(Bmp[Corner + 3], 0);
      size_t Opaque = 0;
      for (size_t At = PixelsAt + 3; At < Bmp.size(); At += 4) {
        Opaque += Bmp[At] == 0xFF;
      }
      EXPECT_GT(Opaque, Width * Height / 10) << "a shape, not an empty box";
    }
  }
}

} // namespace
