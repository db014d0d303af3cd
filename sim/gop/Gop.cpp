// Graphics Output over an in-memory frame buffer. A Blt whose rectangle does
// not lie wholly inside the frame (or the caller's buffer rows) is refused
// with EFI_INVALID_PARAMETER and changes nothing, as on hardware that does
// not clip.
#include "sim/gop/Gop.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/uefi/Protocol/EdidActive.h"
#include "platform/uefi/Protocol/EdidDiscovered.h"
#include "sim/core/LargeBuffer.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

constexpr uint64_t kGopSignature = 0x31504F474E524FULL;
constexpr size_t kBltLogLimit = 65536;

// The frame's memory: a mode change clears the screen to black, and only
// what an earlier mode may have written needs clearing for that.
class FrameMemory {
public:
  /// Count black pixels at the start of the memory, the rest as they were.
  void Clear(size_t Count) {
    if (Count * sizeof(uint32_t) > Block.Size()) {
      Block = LargeBuffer(Count * sizeof(uint32_t));
      Dirty = 0;
    } else {
      Block.Zero(0, std::min(Dirty, Count) * sizeof(uint32_t));
    }
    Dirty = std::max(Dirty, Count);
  }
  uint32_t *Data() const { return reinterpret_cast<uint32_t *>(Block.Data()); }
  /// Count black pixels from pixel First.
  void Black(size_t First, size_t Count) {
    Block.Zero(First * sizeof(uint32_t), Count * sizeof(uint32_t));
  }

private:
  LargeBuffer Block;
  size_t Dirty = 0; // pixels from the start that a mode may have written
};

struct GOP_DEVICE {
  uint64_t Signature = 0;
  EFI_HANDLE Handle = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol = {};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode = {};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info = {};
  std::vector<GopModeSize> Modes;
  FrameMemory Frame;
  size_t PixelCount = 0; // of the current mode
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Edid;
  EFI_EDID_DISCOVERED_PROTOCOL Discovered = {};
  EFI_EDID_ACTIVE_PROTOCOL Active = {};
};

GOP_DEVICE mGop;
std::vector<BltCall> mBltLog;
uint64_t mGeneration = 1;
std::function<void()> mModeListener;

// ACPI(PNP0A03,0)/PCI(0x2,0x0)/AcpiAdr(0x80010100): the board's graphics
// controller and its first display output.
const uint8_t kGopPath[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00,
                            0x00, 0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x02, 0x02, 0x03,
                            0x08, 0x00, 0x00, 0x01, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00};

GOP_DEVICE *FromThis(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  if (This != &mGop.Protocol || mGop.Signature != kGopSignature) {
    return nullptr;
  }
  return &mGop;
}

void FillInfo(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info, const GopModeSize &Size) {
  std::memset(Info, 0, sizeof(*Info));
  Info->Version = 0;
  Info->HorizontalResolution = Size.Width;
  Info->VerticalResolution = Size.Height;
  Info->PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  Info->PixelsPerScanLine = Size.Width;
}

void SelectMode(uint32_t ModeNumber) {
  const GopModeSize &Size = mGop.Modes[ModeNumber];
  mGop.Width = Size.Width;
  mGop.Height = Size.Height;
  // A mode change clears the screen to black.
  mGop.PixelCount = (size_t)Size.Width * Size.Height;
  mGop.Frame.Clear(mGop.PixelCount);
  mGop.Mode.Mode = ModeNumber;
  FillInfo(&mGop.Info, Size);
  mGop.Mode.FrameBufferBase = (EFI_PHYSICAL_ADDRESS)(uintptr_t)mGop.Frame.Data();
  mGop.Mode.FrameBufferSize = mGop.PixelCount * sizeof(uint32_t);
  MarkFrameChanged();
}

EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber,
                               UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (FromThis(This) == nullptr || SizeOfInfo == nullptr || Info == nullptr ||
      ModeNumber >= mGop.Modes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Buffer = nullptr;
  EFI_STATUS Status = BootServices()->AllocatePool(
      EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Out = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Buffer);
  FillInfo(Out, mGop.Modes[ModeNumber]);
  *Info = Out;
  *SizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  if (FromThis(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ModeNumber >= mGop.Modes.size()) {
    return EFI_UNSUPPORTED;
  }
  SelectMode(ModeNumber);
  char Line[64];
  std::snprintf(Line, sizeof(Line), "graphics mode %u: %u x %u", ModeNumber, mGop.Width,
                mGop.Height);
  Log("console", Line);
  if (mModeListener) {
    mModeListener();
  }
  return EFI_SUCCESS;
}

// True when [Start, Start + Length) lies inside [0, Limit).
bool Inside(UINTN Start, UINTN Length, UINTN Limit) {
  return Start <= Limit && Length <= Limit - Start;
}

EFI_STATUS CheckBlt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Op,
                    UINTN SourceX, UINTN SourceY, UINTN DestinationX, UINTN DestinationY,
                    UINTN Width, UINTN Height, UINTN Delta) {
  if ((UINTN)Op >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Op != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool UsesRows = Op == EfiBltVideoToBltBuffer || Op == EfiBltBufferToVideo;
  if (UsesRows && Delta != 0 &&
      (Delta % sizeof(uint32_t) != 0 || Delta / sizeof(uint32_t) < Width)) {
    return EFI_INVALID_PARAMETER;
  }
  bool ReadsVideo = Op == EfiBltVideoToBltBuffer || Op == EfiBltVideoToVideo;
  bool WritesVideo = Op != EfiBltVideoToBltBuffer;
  if (ReadsVideo &&
      (!Inside(SourceX, Width, mGop.Width) || !Inside(SourceY, Height, mGop.Height))) {
    return EFI_INVALID_PARAMETER;
  }
  if (WritesVideo &&
      (!Inside(DestinationX, Width, mGop.Width) || !Inside(DestinationY, Height, mGop.Height))) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

uint32_t ToWord(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel) {
  return (uint32_t)Pixel.Blue | ((uint32_t)Pixel.Green << 8) | ((uint32_t)Pixel.Red << 16);
}

/// One row of a BufferToVideo Blt. Blue, green, red, reserved in memory are
/// the frame's word with the reserved byte on top, which the frame keeps
/// clear: the row is copied and masked in one pass. The caller's buffer may be
/// the frame's own memory, so a row that overlaps its source from behind is
/// copied first and masked after, as memmove would.
void CopyRowWithoutReserved(uint32_t *To, const uint32_t *From, UINTN Width) {
  if (To > From && To < From + Width) {
    std::memmove(To, From, Width * sizeof(uint32_t));
    for (UINTN X = 0; X < Width; X++) {
      To[X] &= 0x00FFFFFFu;
    }
    return;
  }
  // Ahead of its source or apart from it: a forward pass reads every word before it is overwritten.
  UINTN X = 0;
  const __m128i Mask = _mm_set1_epi32(0x00FFFFFF);
  for (; X + 4 <= Width; X += 4) {
    __m128i Words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From + X));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(To + X), _mm_and_si128(Words, Mask));
  }
  for (; X < Width; X++) {
    To[X] = From[X] & 0x00FFFFFFu;
  }
}

EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                         EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION Op, UINTN SourceX, UINTN SourceY,
                         UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                         UINTN Delta) {
  EFI_STATUS Status = FromThis(This) == nullptr
                          ? EFI_INVALID_PARAMETER
                          : CheckBlt(BltBuffer, Op, SourceX, SourceY, DestinationX, DestinationY,
                                     Width, Height, Delta);
  if (mBltLog.size() >= kBltLogLimit) {
    mBltLog.erase(mBltLog.begin(), mBltLog.begin() + (long)(kBltLogLimit / 4));
  }
  mBltLog.push_back(
      {Op, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta, Status});
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN RowPixels = Delta == 0 ? Width : Delta / sizeof(uint32_t);
  uint32_t *Video = mGop.Frame.Data();
  UINTN Stride = mGop.Width;
  switch (Op) {
  case EfiBltVideoFill: {
    uint32_t Word = ToWord(BltBuffer[0]);
    if (Word == 0 && Width == Stride) {
      // Black over whole rows, the usual clearing of the screen: one block.
      mGop.Frame.Black(DestinationY * Stride, Height * Stride);
      break;
    }
    for (UINTN Y = 0; Y < Height; Y++) {
      uint32_t *Row = Video + (DestinationY + Y) * Stride + DestinationX;
      if (Word == 0) {
        std::memset(Row, 0, Width * sizeof(uint32_t));
      } else {
        std::fill_n(Row, Width, Word);
      }
    }
    break;
  }
  case EfiBltVideoToBltBuffer:
    for (UINTN Y = 0; Y < Height; Y++) {
      const uint32_t *From = Video + (SourceY + Y) * Stride + SourceX;
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *To = BltBuffer + (DestinationY + Y) * RowPixels + DestinationX;
      std::memcpy(To, From, Width * sizeof(uint32_t));
    }
    break;
  case EfiBltBufferToVideo:
    for (UINTN Y = 0; Y < Height; Y++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *From = BltBuffer + (SourceY + Y) * RowPixels + SourceX;
      uint32_t *To = Video + (DestinationY + Y) * Stride + DestinationX;
      CopyRowWithoutReserved(To, reinterpret_cast<const uint32_t *>(From), Width);
    }
    break;
  case EfiBltVideoToVideo: {
    // Overlapping rectangles: copy rows in the direction that does not
    // overwrite rows still to be read.
    bool Down = DestinationY > SourceY;
    for (UINTN I = 0; I < Height; I++) {
      UINTN Y = Down ? Height - 1 - I : I;
      std::memmove(Video + (DestinationY + Y) * Stride + DestinationX,
                   Video + (SourceY + Y) * Stride + SourceX, Width * sizeof(uint32_t));
    }
    break;
  }
  default:
    break;
  }
  if (Op != EfiBltVideoToBltBuffer) {
    MarkFrameChanged();
  }
  return EFI_SUCCESS;
}

void PutDescriptorText(uint8_t *Descriptor, uint8_t Tag, const char *Text) {
  std::memset(Descriptor, 0, 18);
  Descriptor[3] = Tag;
  size_t I = 0;
  for (; Text[I] != 0 && I < 13; I++) {
    Descriptor[5 + I] = (uint8_t)Text[I];
  }
  if (I < 13) {
    Descriptor[5 + I++] = 0x0A;
  }
  for (; I < 13; I++) {
    Descriptor[5 + I] = 0x20;
  }
}

} // namespace

std::vector<GopModeSize> DefaultGopModes() {
  return {{800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
}

std::vector<uint8_t> BuildEdid(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> E(128, 0);
  const uint8_t Header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(E.data(), Header, 8);
  E[8] = 0x3E; // manufacturer "ORN" in 5-bit letters, big-endian
  E[9] = 0x4E;
  E[10] = 0x01; // product code
  E[12] = 0x01; // serial number
  E[16] = 1;    // week of manufacture
  E[17] = 34;   // year - 1990
  E[18] = 1;    // EDID 1.4
  E[19] = 4;
  E[20] = 0xA5; // digital, 8 bits per colour, DisplayPort
  E[21] = 60;   // screen size in cm
  E[22] = 34;
  E[23] = 120;  // gamma 2.2
  E[24] = 0x06; // sRGB default colour space; the preferred timing is the native format
  const uint8_t Chroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  std::memcpy(&E[25], Chroma, 10);
  E[35] = 0x21; // 640 x 480 and 800 x 600 at 60 Hz
  E[36] = 0x08; // 1024 x 768 at 60 Hz
  for (int I = 38; I < 54; I++) {
    E[I] = 0x01; // standard timings unused
  }
  // Preferred detailed timing: reduced blanking at 60 Hz.
  uint32_t HBlank = 160, VBlank = 30;
  uint64_t Clock = (uint64_t)(Width + HBlank) * (Height + VBlank) * 60 / 10000;
  uint8_t *D = &E[54];
  D[0] = (uint8_t)(Clock & 0xFF);
  D[1] = (uint8_t)((Clock >> 8) & 0xFF);
  D[2] = (uint8_t)(Width & 0xFF);
  D[3] = (uint8_t)(HBlank & 0xFF);
  D[4] = (uint8_t)(((Width >> 8) & 0x0F) << 4 | ((HBlank >> 8) & 0x0F));
  D[5] = (uint8_t)(Height & 0xFF);
  D[6] = (uint8_t)(VBlank & 0xFF);
  D[7] = (uint8_t)(((Height >> 8) & 0x0F) << 4 | ((VBlank >> 8) & 0x0F));
  D[8] = 48;    // horizontal front porch
  D[9] = 32;    // horizontal sync width
  D[10] = 0x35; // vertical front porch 3, sync width 5
  D[12] = 0x58; // image size 600 x 340 mm
  D[13] = 0x54;
  D[14] = 0x21;
  D[17] = 0x1A; // digital separate sync, positive horizontal polarity
  PutDescriptorText(&E[72], 0xFC, "ORN Display");
  uint8_t *Range = &E[90];
  std::memset(Range, 0, 18);
  Range[3] = 0xFD;
  Range[5] = 50; // vertical Hz
  Range[6] = 75;
  Range[7] = 30; // horizontal kHz
  Range[8] = 160;
  Range[9] = (uint8_t)std::min<uint64_t>(255, Clock / 1000 + 1); // pixel clock in 10 MHz
  Range[10] = 0x01;
  Range[11] = 0x0A;
  for (int I = 12; I < 18; I++) {
    Range[I] = 0x20;
  }
  E[108 + 3] = 0x10; // dummy descriptor
  uint8_t Sum = 0;
  for (int I = 0; I < 127; I++) {
    Sum = (uint8_t)(Sum + E[I]);
  }
  E[127] = (uint8_t)(0x100 - Sum);
  return E;
}

EFI_STATUS InstallGraphicsOutput(const GopOptions &Options) {
  if (mGop.Signature == kGopSignature) {
    return EFI_ALREADY_STARTED;
  }
  if (Options.Modes.empty() || Options.StartMode >= Options.Modes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  for (const GopModeSize &Size : Options.Modes) {
    if (Size.Width == 0 || Size.Height == 0 || Size.Width > 16384 || Size.Height > 16384) {
      return EFI_INVALID_PARAMETER;
    }
  }
  mGop = GOP_DEVICE();
  mBltLog.clear();
  mGop.Modes = Options.Modes;
  mGop.Protocol.QueryMode = GopQueryMode;
  mGop.Protocol.SetMode = GopSetMode;
  mGop.Protocol.Blt = GopBlt;
  mGop.Protocol.Mode = &mGop.Mode;
  mGop.Mode.MaxMode = (UINT32)mGop.Modes.size();
  mGop.Mode.Info = &mGop.Info;
  mGop.Mode.SizeOfInfo = sizeof(mGop.Info);
  SelectMode(Options.StartMode);
  mGop.Signature = kGopSignature;

  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_STATUS Status =
      Bs->InstallProtocolInterface(&mGop.Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                   const_cast<uint8_t *>(kGopPath));
  if (!EFI_ERROR(Status) && Options.Native.Width != 0 && Options.Native.Height != 0) {
    mGop.Edid = BuildEdid(Options.Native.Width, Options.Native.Height);
    mGop.Discovered.SizeOfEdid = (UINT32)mGop.Edid.size();
    mGop.Discovered.Edid = mGop.Edid.data();
    mGop.Active = {mGop.Discovered.SizeOfEdid, mGop.Discovered.Edid};
    Status = Bs->InstallProtocolInterface(&mGop.Handle, &gEfiEdidDiscoveredProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &mGop.Discovered);
    if (!EFI_ERROR(Status)) {
      Status = Bs->InstallProtocolInterface(&mGop.Handle, &gEfiEdidActiveProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &mGop.Active);
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallProtocolInterface(&mGop.Handle, &gEfiGraphicsOutputProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &mGop.Protocol);
  }
  if (EFI_ERROR(Status)) {
    ShutdownGraphicsOutput();
  }
  return Status;
}

void ShutdownGraphicsOutput() {
  if (mGop.Signature != kGopSignature) {
    return;
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  if (mGop.Handle != nullptr) {
    Bs->UninstallProtocolInterface(mGop.Handle, &gEfiGraphicsOutputProtocolGuid, &mGop.Protocol);
    if (!mGop.Edid.empty()) {
      Bs->UninstallProtocolInterface(mGop.Handle, &gEfiEdidActiveProtocolGuid, &mGop.Active);
      Bs->UninstallProtocolInterface(mGop.Handle, &gEfiEdidDiscoveredProtocolGuid,
                                     &mGop.Discovered);
    }
    Bs->UninstallProtocolInterface(mGop.Handle, &gEfiDevicePathProtocolGuid,
                                   const_cast<uint8_t *>(kGopPath));
  }
  mGop.Signature = 0;
  mGop.Handle = nullptr;
  mModeListener = nullptr;
  MarkFrameChanged();
}

bool GraphicsOutputInstalled() {
  return mGop.Signature == kGopSignature;
}
EFI_HANDLE GopHandle() {
  return GraphicsOutputInstalled() ? mGop.Handle : nullptr;
}
EFI_GRAPHICS_OUTPUT_PROTOCOL *GopProtocol() {
  return GraphicsOutputInstalled() ? &mGop.Protocol : nullptr;
}

uint32_t FrameWidth() {
  return GraphicsOutputInstalled() ? mGop.Width : 0;
}
uint32_t FrameHeight() {
  return GraphicsOutputInstalled() ? mGop.Height : 0;
}
void ClearFrame() {
  if (GraphicsOutputInstalled()) {
    mGop.Frame.Black(0, mGop.PixelCount);
    MarkFrameChanged();
  }
}

uint32_t *FramePixels() {
  return GraphicsOutputInstalled() ? mGop.Frame.Data() : nullptr;
}

uint32_t FramePixel(uint32_t X, uint32_t Y) {
  if (!GraphicsOutputInstalled() || X >= mGop.Width || Y >= mGop.Height) {
    return 0;
  }
  return mGop.Frame.Data()[(size_t)Y * mGop.Width + X] & 0x00FFFFFF;
}

uint64_t FrameGeneration() {
  return mGeneration;
}
void MarkFrameChanged() {
  mGeneration++;
}
void SetModeChangeListener(std::function<void()> Listener) {
  mModeListener = std::move(Listener);
}

const std::vector<BltCall> &BltLog() {
  return mBltLog;
}
void ClearBltLog() {
  mBltLog.clear();
}

const std::vector<uint8_t> &EdidBlock() {
  return mGop.Edid;
}

bool SaveScreenshot(const std::string &Path, std::string *Error) {
  if (!GraphicsOutputInstalled()) {
    *Error = "no graphics output device";
    return false;
  }
  return WritePng(Path, mGop.Frame.Data(), mGop.Width, mGop.Height, Error);
}

} // namespace sim
