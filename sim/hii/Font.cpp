// The hosted HII Font protocol: one system font of 19-pixel cells, 8 pixels
// for a narrow glyph and 16 for a wide one.
//
// Glyph bitmaps come from the simple-font packages of the database first
// (the first registered glyph of a character wins), then from the console's
// font. The cell width of a character is always the console's: the text UI
// measures text with GetGlyph and must agree with what the console draws, so
// a package glyph of the other width is drawn into the console's cell (a
// narrow bitmap left-aligned in a wide cell, a wide one cut to 8 pixels).
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/uefi/Protocol/HiiFont.h"
#include "platform/uefi/Protocol/HiiString.h"
#include "sim/console/Glyphs.h"
#include "sim/core/SimCore.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/Hii.h"
#include "sim/hii/HiiInternal.h"

namespace sim::hii {

namespace {

// Static storage matters here: InstallHiiFont registers the address of this object, so callers
// keep a pointer into it after the install returns. Its members stay null until that function
// fills them.
EFI_HII_FONT_PROTOCOL mProtocol;

// Handed to callers by FontGetFontInfo, terminator included, and compared with the requested name
// without regard to ASCII case.
constexpr char16_t kSystemFontName[] = u"Unifont";
constexpr UINT16 kSystemFontSize = EFI_GLYPH_HEIGHT;
// The cell has two rows under Unifont's 16 and Unifont puts its baseline two
// rows above its own bottom.
constexpr UINTN kBaselineFromBottom = 4;
// Colours used when a caller passes no display info, or sets the mask bit that asks for the system
// colour.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemForeground = {0xFF, 0xFF, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemBackground = {0, 0, 0, 0};
// The one font handle GetFontInfo hands out.
EFI_FONT_HANDLE const kSystemFontHandle = reinterpret_cast<EFI_FONT_HANDLE>(0x464F4E54);

using GlyphRowsT = std::array<uint16_t, EFI_GLYPH_HEIGHT>;

// Cache of the decoded package glyphs, keyed by character. Generation records the database state
// that Rows was built from; the starting value of UINT64_MAX marks the cache as not yet loaded, so
// the first lookup fills it.
struct PackageGlyphs {
  uint64_t Generation = UINT64_MAX;
  std::unordered_map<char16_t, GlyphRowsT> Rows;
};
PackageGlyphs mPackageGlyphs;

// One character ready to draw. Each row holds its leftmost pixel in bit 15, and a narrow glyph
// uses bits 15 to 8 only, so one drawing loop serves both widths.
struct Glyph {
  GlyphRowsT Rows = {};
  int Width = kNarrowGlyphWidth;
  // False means the font has no glyph of its own for the character. Rows and Width are still
  // filled in then, so the character can be measured and drawn.
  bool Known = false;
};

struct Colours {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back;
};

// Assembles the value byte by byte, so P needs no alignment and the host's byte order does not
// matter: the bytes 0x41, 0x26 give 0x2641.
uint16_t Le16(const uint8_t *P) {
  return (uint16_t)(P[0] | (P[1] << 8));
}

/// Re-reads the simple-font packages when the database changed.
void RefreshPackageGlyphs() {
  if (mPackageGlyphs.Generation == Generation()) {
    return;
  }
  // Starting from an empty map also drops the glyphs of packages that have left the database. It
  // must come before the loop, because emplace does not replace an entry that already exists.
  mPackageGlyphs.Rows.clear();
  for (const PackageRef &R : FindPackages(nullptr, EFI_HII_PACKAGE_SIMPLE_FONTS)) {
    // The database checked that the counts fit the package.
    const uint8_t *Data = R.Pkg->Bytes.data();
    uint16_t Narrow = Le16(Data + offsetof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR, NumberOfNarrowGlyphs));
    uint16_t Wide = Le16(Data + offsetof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR, NumberOfWideGlyphs));
    // P walks the glyph records, which follow the header directly: first the narrow ones, then the
    // wide ones. The two loops share P, so the narrow loop has to run to its end for the wide loop
    // to start at the right byte.
    const uint8_t *P = Data + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
    for (uint16_t I = 0; I < Narrow; I++, P += sizeof(EFI_NARROW_GLYPH)) {
      GlyphRowsT Rows;
      const uint8_t *Col1 = P + offsetof(EFI_NARROW_GLYPH, GlyphCol1);
      for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
        // Moves the 8 pixels into the high byte, where DrawGlyph looks for the leftmost columns:
        // 0x81 becomes 0x8100, which lights columns 0 and 7.
        Rows[Row] = (uint16_t)(Col1[Row] << 8);
      }
      // emplace leaves an existing entry alone, which is what makes the first registered glyph
      // win. The wide loop uses the same map, so a narrow glyph hides a wide one of the same
      // character from the same package.
      mPackageGlyphs.Rows.emplace(Le16(P), Rows);
    }
    for (uint16_t I = 0; I < Wide; I++, P += sizeof(EFI_WIDE_GLYPH)) {
      GlyphRowsT Rows;
      const uint8_t *Col1 = P + offsetof(EFI_WIDE_GLYPH, GlyphCol1);
      const uint8_t *Col2 = P + offsetof(EFI_WIDE_GLYPH, GlyphCol2);
      for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
        // GlyphCol1 is the left half and GlyphCol2 the right: 0x80 and 0x01 become 0x8001, the two
        // outermost pixels of the 16.
        Rows[Row] = (uint16_t)((Col1[Row] << 8) | Col2[Row]);
      }
      mPackageGlyphs.Rows.emplace(Le16(P), Rows);
    }
  }
  // Set last, once Rows is complete, so that later lookups return early until the database's
  // generation changes.
  mPackageGlyphs.Generation = Generation();
}

// Returns a copy, so the result stays valid when a later refresh clears the cache. The refresh
// runs on each call and costs one comparison while the database is unchanged.
Glyph LookUp(CHAR16 C) {
  Glyph G;
  RefreshPackageGlyphs();
  auto It = mPackageGlyphs.Rows.find(C);
  if (It != mPackageGlyphs.Rows.end()) {
    G.Width = GlyphIsWide(C) ? kWideGlyphWidth : kNarrowGlyphWidth;
    G.Rows = It->second;
    // A wide bitmap in a narrow cell loses its right half here: 0xFFFF becomes 0xFF00. A narrow
    // bitmap has a zero low byte already and is unchanged.
    if (G.Width == kNarrowGlyphWidth) {
      for (uint16_t &Row : G.Rows) {
        Row &= 0xFF00;
      }
    }
    G.Known = true;
    return G;
  }
  // GlyphRows fills the bitmap and returns the width. GlyphExists is asked separately because a
  // character without a glyph still gets a cell.
  G.Width = GlyphRows(C, G.Rows.data());
  G.Known = GlyphExists(C);
  return G;
}

// Resolves each colour on its own: the caller's colour applies unless its mask bit selects the
// system one. A mask of 0 therefore means that both of the caller's colours are used.
Colours ColoursOf(const EFI_FONT_DISPLAY_INFO *Info) {
  Colours C{kSystemForeground, kSystemBackground};
  if (Info != nullptr) {
    EFI_FONT_DISPLAY_INFO Copy;
    // Copies only the fields before FontInfo, so Info needs no alignment and its variable-length
    // font name is not touched. Copy.FontInfo stays unset and must not be read.
    memcpy(&Copy, Info, offsetof(EFI_FONT_DISPLAY_INFO, FontInfo));
    if ((Copy.FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR) == 0) {
      C.Fore = Copy.ForegroundColor;
    }
    if ((Copy.FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR) == 0) {
      C.Back = Copy.BackgroundColor;
    }
  }
  return C;
}

/// Draws G with its top left at (X0, Y0) of a Width x Height bitmap; pixels
/// outside the bitmap are dropped.
void DrawGlyph(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap, size_t Width, size_t Height, size_t X0,
               size_t Y0, const Glyph &G, const Colours &C, bool Transparent) {
  // The loop conditions do the clipping. With X0 at 12 in a bitmap 16 pixels wide, only columns 0
  // to 3 of the glyph are drawn.
  for (size_t Row = 0; Row < EFI_GLYPH_HEIGHT && Y0 + Row < Height; Row++) {
    for (size_t Col = 0; Col < (size_t)G.Width && X0 + Col < Width; Col++) {
      bool On = (G.Rows[Row] & (0x8000u >> Col)) != 0;
      // Transparent drawing skips the unlit pixels, leaving what the bitmap already held;
      // otherwise they are overwritten with the background colour.
      if (On || !Transparent) {
        Bitmap[(Y0 + Row) * Width + X0 + Col] = On ? C.Fore : C.Back;
      }
    }
  }
}

// Allocates the descriptor and its bitmap as two separate pool buffers. On success both belong to
// whoever receives the image and must be freed separately; on failure *Out is untouched and
// nothing stays allocated.
EFI_STATUS NewImage(size_t Width, size_t Height, EFI_IMAGE_OUTPUT **Out) {
  // The image stores its size in 16-bit fields, so a larger size would be cut by the casts below.
  if (Width > 0xFFFF || Height > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  // At least one pixel is allocated, so an image of zero width, as empty text at BltX 0 produces,
  // still has a bitmap pointer. Two narrow glyphs need 16 x 19 = 304 pixels.
  size_t Bytes = std::max<size_t>(1, Width * Height) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (EFI_ERROR(
          BootServices()->AllocatePool(EfiBootServicesData, sizeof(*Image), (VOID **)&Image))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Bytes, (VOID **)&Bitmap))) {
    BootServices()->FreePool(Image);
    return EFI_OUT_OF_RESOURCES;
  }
  memset(Bitmap, 0, Bytes);
  Image->Width = (UINT16)Width;
  Image->Height = (UINT16)Height;
  Image->Image.Bitmap = Bitmap;
  *Out = Image;
  return EFI_SUCCESS;
}

// Reads the bitmap pointer out of the descriptor, so the bitmap has to be freed first.
void FreeImage(EFI_IMAGE_OUTPUT *Image) {
  BootServices()->FreePool(Image->Image.Bitmap);
  BootServices()->FreePool(Image);
}

// ---- layout ---------------------------------------------------------------------

struct Placed {
  size_t Index; // position in the string
  char16_t Code;
  Glyph G;
};

struct Line {
  size_t Start = 0; // index of the line's first character (an empty line: of the text after it)
  std::vector<Placed> Chars;
  size_t Width() const {
    size_t W = 0;
    for (const Placed &P : Chars) {
      W += (size_t)P.G.Width;
    }
    return W;
  }
};

bool IsLineBreak(char16_t C) {
  return C == u'\r' || C == u'\n' || C == 0x2028 || C == 0x2029;
}

/// Moves the characters after the line's last blank onto a new line; without
/// a blank the new line starts empty.
void Wrap(std::vector<Line> *Lines, size_t Index) {
  Line &Last = Lines->back();
  Line Next;
  Next.Start = Index;
  for (size_t K = Last.Chars.size(); K > 0; K--) {
    if (Last.Chars[K - 1].Code == u' ') {
      Next.Chars.assign(Last.Chars.begin() + (ptrdiff_t)K, Last.Chars.end());
      Last.Chars.resize(K);
      break;
    }
  }
  // When a word moved down, the line starts at that word's first character and not at the one that
  // caused the wrap.
  if (!Next.Chars.empty()) {
    Next.Start = Next.Chars.front().Index;
  }
  // Has to come last: growing the vector can move its elements, which would leave the reference
  // Last dangling.
  Lines->push_back(std::move(Next));
}

std::vector<Line> Layout(const std::u16string &Text, EFI_HII_OUT_FLAGS Flags, size_t MaxWidth) {
  // There is one line from the start, so Lines.back() is valid throughout and empty text still
  // yields one empty row.
  std::vector<Line> Lines(1);
  size_t PendingBreaks = 0;
  for (size_t I = 0; I < Text.size(); I++) {
    char16_t C = Text[I];
    if (IsLineBreak(C)) {
      // With the ignore flag, break characters are dropped without a trace: the text on both sides
      // joins on one line and no blank replaces them.
      if ((Flags & EFI_HII_IGNORE_LINE_BREAK) == 0) {
        // CR LF is one break.
        if (!(C == u'\n' && I > 0 && Text[I - 1] == u'\r')) {
          PendingBreaks++;
        }
      }
      continue;
    }
    if (C == 0xFFF0 || C == 0xFFF1) {
      continue; // width controls of UEFI strings: the font decides widths here
    }
    Glyph G = LookUp(C);
    // This test comes before pending breaks are turned into lines, so a break followed only by
    // skipped characters adds no line either.
    if (!G.Known && (Flags & EFI_HII_IGNORE_IF_NO_GLYPH) != 0) {
      continue;
    }
    // Breaks become lines once text follows them: a final break adds no empty line.
    for (; PendingBreaks > 0; PendingBreaks--) {
      Line L;
      L.Start = I;
      Lines.push_back(std::move(L));
    }
    // Matters when skipped characters precede the first drawn one: the line then starts at the
    // character that is really shown.
    if (Lines.back().Chars.empty()) {
      Lines.back().Start = I;
    }
    // An empty line accepts a glyph of any width. Without that, a MaxWidth of 0 would never place
    // a character; with it, each line gets one.
    if (Lines.back().Width() + (size_t)G.Width > MaxWidth && !Lines.back().Chars.empty()) {
      Wrap(&Lines, I);
    }
    Lines.back().Chars.push_back({I, C, G});
  }
  return Lines;
}

// ---- protocol members ---------------------------------------------------------

EFI_STATUS RenderText(EFI_HII_OUT_FLAGS Flags, const std::u16string &Text,
                      const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                      UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                      UINTN *ColumnInfoArray) {
  bool Screen = (Flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
  bool Clip = (Flags & EFI_HII_OUT_FLAG_CLIP) != 0;
  // The two clean-clip flags refine clipping and are refused without it. Drawing to the screen
  // needs a caller's descriptor, since that names the output device; an existing off-screen image
  // needs a bitmap.
  if ((!Clip && (Flags & (EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y)) != 0) ||
      (Screen && *Blt == nullptr) ||
      (*Blt != nullptr && !Screen && (*Blt)->Image.Bitmap == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a wrap flag or an existing image there is no width to wrap at, so lines end only at
  // break characters. Otherwise the room is what lies right of BltX: width 100 and BltX 20 leave
  // 80.
  size_t MaxWidth = SIZE_MAX;
  if ((Flags & EFI_HII_OUT_FLAG_WRAP) != 0 && *Blt != nullptr) {
    MaxWidth = (*Blt)->Width > BltX ? (*Blt)->Width - BltX : 0;
  }
  std::vector<Line> Lines = Layout(Text, Flags, MaxWidth);

  // Work goes through this local pointer, and *Blt is assigned only at the end, so the error
  // returns leave the caller's pointer as it was.
  EFI_IMAGE_OUTPUT *Target = *Blt;
  bool Created = false;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> ScreenPixels;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  size_t Width = 0;
  size_t Height = 0;
  // Sizes the new image to hold the offsets and all lines: "ab" above "abc" at BltX 10, BltY 0
  // gives 10 + 24 = 34 by 2 x 19 = 38 pixels.
  if (Target == nullptr) {
    size_t Widest = 0;
    for (const Line &L : Lines) {
      Widest = std::max(Widest, L.Width());
    }
    EFI_STATUS Status = NewImage(BltX + Widest, BltY + Lines.size() * EFI_GLYPH_HEIGHT, &Target);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Created = true;
  }
  Width = Target->Width;
  Height = Target->Height;
  if (Screen) {
    // The current screen contents are read into a buffer first, so that pixels outside the text,
    // and unlit ones in transparent mode, survive when the whole area is written back.
    ScreenPixels.resize(std::max<size_t>(1, Width * Height));
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Target->Image.Screen;
    if (Gop == nullptr || EFI_ERROR(Gop->Blt(Gop, ScreenPixels.data(), EfiBltVideoToBltBuffer, 0, 0,
                                             0, 0, Width, Height, 0))) {
      return EFI_INVALID_PARAMETER;
    }
    Bitmap = ScreenPixels.data();
  } else {
    Bitmap = Target->Image.Bitmap;
  }

  size_t Length = Text.size();
  // The array needs one entry per character of the text. The value -1 remains for characters that
  // are not drawn, such as breaks, skipped ones and those cut off by clean clipping.
  if (ColumnInfoArray != nullptr) {
    for (size_t I = 0; I < Length; I++) {
      ColumnInfoArray[I] = (UINTN)-1;
    }
  }
  Colours C = ColoursOf(StringInfo);
  bool Transparent = (Flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0;
  std::vector<EFI_HII_ROW_INFO> Rows;
  for (size_t N = 0; N < Lines.size(); N++) {
    size_t Y = BltY + N * EFI_GLYPH_HEIGHT;
    // Stops at the first row that does not fit whole, and later rows get no row info. In a height
    // of 50 with BltY 0, the third row would end at 57, so two rows are reported.
    if ((Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y) != 0 && Y + EFI_GLYPH_HEIGHT > Height) {
      break;
    }
    // EndIndex is the index of the last drawn character, not one past it. It begins equal to
    // StartIndex, which is what an empty row reports, along with a width of 0.
    EFI_HII_ROW_INFO Row = {Lines[N].Start, Lines[N].Start, EFI_GLYPH_HEIGHT, 0,
                            kBaselineFromBottom};
    size_t X = 0;
    for (const Placed &P : Lines[N].Chars) {
      // Drops a glyph that would be cut at the right edge, and the rest of its line. With width 20
      // and narrow glyphs at BltX 0, two are drawn and LineWidth is 16.
      if ((Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) != 0 && BltX + X + P.G.Width > Width) {
        break;
      }
      DrawGlyph(Bitmap, Width, Height, BltX + X, Y, P.G, C, Transparent);
      if (ColumnInfoArray != nullptr) {
        // Columns count from the start of the row, so BltX is not included.
        ColumnInfoArray[P.Index] = X;
      }
      X += (size_t)P.G.Width;
      Row.EndIndex = P.Index;
    }
    Row.LineWidth = X;
    Rows.push_back(Row);
  }

  if (Screen) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Target->Image.Screen;
    Gop->Blt(Gop, ScreenPixels.data(), EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
  }
  if (RowInfoArray != nullptr) {
    *RowInfoArray = nullptr;
    if (!Rows.empty()) {
      size_t Bytes = Rows.size() * sizeof(EFI_HII_ROW_INFO);
      if (EFI_ERROR(
              BootServices()->AllocatePool(EfiBootServicesData, Bytes, (VOID **)RowInfoArray))) {
        // Only an image made in this call is released; one passed in still belongs to the caller.
        if (Created) {
          FreeImage(Target);
        }
        return EFI_OUT_OF_RESOURCES;
      }
      memcpy(*RowInfoArray, Rows.data(), Bytes);
    }
  }
  if (RowInfoArraySize != nullptr) {
    *RowInfoArraySize = Rows.size();
  }
  *Blt = Target;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FontStringToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS Flags,
                                    CONST EFI_STRING String,
                                    CONST EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt,
                                    UINTN BltX, UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
                                    UINTN *RowInfoArraySize, UINTN *ColumnInfoArray) {
  // RenderText dereferences Blt without a check of its own, so null has to be stopped here.
  // StringInfo may be null and then selects the system colours.
  if (String == nullptr || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return RenderText(Flags, ReadCallerText(String), StringInfo, Blt, BltX, BltY, RowInfoArray,
                    RowInfoArraySize, ColumnInfoArray);
}

/// The language StringIdToImage uses when the caller names none: the
/// platform's, else the list's first.
std::string DefaultLanguage(EFI_HII_STRING_PROTOCOL *Str, EFI_HII_HANDLE List) {
  EFI_RUNTIME_SERVICES *Rt = SystemTable()->RuntimeServices;
  if (Rt != nullptr && Rt->GetVariable != nullptr) {
    char Buffer[64] = {};
    // One byte is held back from GetVariable, so the zeroed buffer still ends in a terminator when
    // the value fills it.
    UINTN Size = sizeof(Buffer) - 1;
    CHAR16 Name[] = u"PlatformLang";
    if (!EFI_ERROR(Rt->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &Size, Buffer))) {
      return std::string(Buffer);
    }
  }
  UINTN Size = 0;
  // A first call without a buffer should fail with EFI_BUFFER_TOO_SMALL and report the size; any
  // other result means there is no list to read.
  if (Str->GetLanguages(Str, List, nullptr, &Size) != EFI_BUFFER_TOO_SMALL) {
    return "";
  }
  std::string Languages(Size, '\0');
  if (EFI_ERROR(Str->GetLanguages(Str, List, Languages.data(), &Size))) {
    return "";
  }
  // Cuts at the first semicolon or terminator: "en-US;fr-FR" gives "en-US". The explicit length 2
  // is needed for the search to include the zero character.
  return Languages.substr(0, Languages.find_first_of(";\0", 0, 2));
}

EFI_STATUS EFIAPI FontStringIdToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS Flags,
                                      EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                      CONST CHAR8 *Language,
                                      CONST EFI_FONT_DISPLAY_INFO *StringInfo,
                                      EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                      EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                      UINTN *ColumnInfoArray) {
  if (Blt == nullptr || PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Looked up on each call, so the string protocol need not be installed before this one.
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
  if (EFI_ERROR(
          BootServices()->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str))) {
    return EFI_NOT_FOUND;
  }
  std::string Lang =
      Language != nullptr ? std::string(Language) : DefaultLanguage(Str, PackageList);
  UINTN Size = 0;
  EFI_STATUS Status =
      Str->GetString(Str, Lang.c_str(), PackageList, StringId, nullptr, &Size, nullptr);
  // The size query is expected to fail with EFI_BUFFER_TOO_SMALL. Other errors are passed on, and
  // an unexpected success is reported as not found.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // The extra zero element guarantees a terminator for the conversion below, which reads up to the
  // first zero.
  std::vector<CHAR16> Text(Size / sizeof(CHAR16) + 1, 0);
  Status = Str->GetString(Str, Lang.c_str(), PackageList, StringId, Text.data(), &Size, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return RenderText(Flags, std::u16string(Text.data()), StringInfo, Blt, BltX, BltY, RowInfoArray,
                    RowInfoArraySize, ColumnInfoArray);
}

EFI_STATUS EFIAPI FontGetGlyph(CONST EFI_HII_FONT_PROTOCOL *, CONST CHAR16 Char,
                               CONST EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt,
                               UINTN *Baseline) {
  // *Blt must be null on entry, because this member creates the image itself and does not draw
  // into an existing one.
  if (Blt == nullptr || *Blt != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Glyph G = LookUp(Char);
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_STATUS Status = NewImage((size_t)G.Width, EFI_GLYPH_HEIGHT, &Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DrawGlyph(Image->Image.Bitmap, Image->Width, Image->Height, 0, 0, G, ColoursOf(StringInfo),
            false);
  *Blt = Image;
  if (Baseline != nullptr) {
    *Baseline = kBaselineFromBottom;
  }
  // EFI_WARN_UNKNOWN_GLYPH is a warning and not an error: the caller still receives an image and
  // has to free it.
  return G.Known ? EFI_SUCCESS : EFI_WARN_UNKNOWN_GLYPH;
}

// Folds only A to Z, so "UNIFONT" equals "Unifont", while characters outside ASCII must match
// exactly.
bool SameNameIgnoringCase(const std::u16string &A, const char16_t *B) {
  std::u16string_view V(B);
  if (A.size() != V.size()) {
    return false;
  }
  for (size_t I = 0; I < A.size(); I++) {
    char16_t X = A[I] >= u'A' && A[I] <= u'Z' ? (char16_t)(A[I] + 32) : A[I];
    char16_t Y = V[I] >= u'A' && V[I] <= u'Z' ? (char16_t)(V[I] + 32) : V[I];
    if (X != Y) {
      return false;
    }
  }
  return true;
}

/// True when the system font satisfies the description.
bool SystemFontMatches(const EFI_FONT_DISPLAY_INFO *In) {
  if (In == nullptr) {
    return true;
  }
  const uint8_t *B = reinterpret_cast<const uint8_t *>(In);
  EFI_FONT_INFO_MASK Mask;
  UINT16 Size;
  EFI_HII_FONT_STYLE Style;
  // Fields are copied out by offset, so the caller's structure may be unaligned.
  memcpy(&Mask, B + offsetof(EFI_FONT_DISPLAY_INFO, FontInfoMask), sizeof(Mask));
  const uint8_t *Font = B + offsetof(EFI_FONT_DISPLAY_INFO, FontInfo);
  memcpy(&Size, Font + offsetof(EFI_FONT_INFO, FontSize), sizeof(Size));
  memcpy(&Style, Font + offsetof(EFI_FONT_INFO, FontStyle), sizeof(Style));
  std::u16string Name = ReadCallerText(
      reinterpret_cast<const CHAR16 *>(Font + offsetof(EFI_FONT_INFO, FontName)), 256);
  bool NameOk = (Mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) != 0 ||
                SameNameIgnoringCase(Name, kSystemFontName);
  bool SizeOk =
      (Mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) != 0 ||
      Size == kSystemFontSize;
  bool StyleOk =
      (Mask & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) != 0 ||
      Style == EFI_HII_FONT_STYLE_NORMAL;
  return NameOk && SizeOk && StyleOk;
}

EFI_STATUS EFIAPI FontGetFontInfo(CONST EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *FontHandle,
                                  CONST EFI_FONT_DISPLAY_INFO *StringInfoIn,
                                  EFI_FONT_DISPLAY_INFO **StringInfoOut, CONST EFI_STRING String) {
  // There is one font: a search that already returned it has no next one.
  if (FontHandle != nullptr && *FontHandle != nullptr) {
    *FontHandle = nullptr;
    return EFI_NOT_FOUND;
  }
  // All checks run before anything is allocated or stored, so a mismatch leaves both outputs as
  // the caller set them.
  if (!SystemFontMatches(StringInfoIn)) {
    return EFI_NOT_FOUND;
  }
  if (String != nullptr) {
    for (char16_t C : ReadCallerText(String)) {
      // A single character without a glyph rejects the font; an empty string passes.
      if (!LookUp(C).Known) {
        return EFI_NOT_FOUND;
      }
    }
  }
  if (StringInfoOut != nullptr) {
    size_t NameBytes = sizeof(kSystemFontName);
    // The name extends past the array declared in the structure, so the size is its offset plus
    // the name's 16 bytes (7 letters and a terminator). Allocating at least sizeof(*Out) keeps the
    // member assignments below inside the buffer.
    size_t Size =
        offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) + offsetof(EFI_FONT_INFO, FontName) + NameBytes;
    EFI_FONT_DISPLAY_INFO *Out = nullptr;
    if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, std::max(Size, sizeof(*Out)),
                                               (VOID **)&Out))) {
      return EFI_OUT_OF_RESOURCES;
    }
    Colours C = ColoursOf(StringInfoIn);
    Out->ForegroundColor = C.Fore;
    Out->BackgroundColor = C.Back;
    // The mask goes back as the caller gave it, or as 0 without input, while the colours, style
    // and size beside it are the resolved values.
    Out->FontInfoMask = 0;
    if (StringInfoIn != nullptr) {
      memcpy(&Out->FontInfoMask,
             reinterpret_cast<const uint8_t *>(StringInfoIn) +
                 offsetof(EFI_FONT_DISPLAY_INFO, FontInfoMask),
             sizeof(Out->FontInfoMask));
    }
    Out->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    Out->FontInfo.FontSize = kSystemFontSize;
    memcpy(reinterpret_cast<uint8_t *>(Out) + offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) +
               offsetof(EFI_FONT_INFO, FontName),
           kSystemFontName, NameBytes);
    *StringInfoOut = Out;
  }
  if (FontHandle != nullptr) {
    *FontHandle = kSystemFontHandle;
  }
  return EFI_SUCCESS;
}

} // namespace

} // namespace sim::hii

namespace sim {

// The members are set before the interface is installed, since it can be located and called from
// then on. Boot services must already be working. If *Handle is null, the install creates a new
// handle and stores it there.
EFI_STATUS InstallHiiFont(EFI_HANDLE *Handle) {
  using namespace sim::hii;
  mProtocol.StringToImage = FontStringToImage;
  mProtocol.StringIdToImage = FontStringIdToImage;
  mProtocol.GetGlyph = FontGetGlyph;
  mProtocol.GetFontInfo = FontGetFontInfo;
  return BootServices()->InstallProtocolInterface(Handle, &gEfiHiiFontProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mProtocol);
}

} // namespace sim
