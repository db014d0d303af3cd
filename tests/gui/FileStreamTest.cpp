// Files by path: every path form against volumes, a disk and a load-file
// device built per test; "file://" names on the driver's own volume and never
// on another; the built-in typeface; the streams' read and seek rules; the
// record markers; an allocation sweep over the opens; the graphics kit's file
// stream through the port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/SkStream.h"
#include "tests/gui/ResourceFixture.h"

namespace guitest {
namespace {

using fvbuild::File;

// 4096 bytes is 0x1000 in the hexadecimal of the blk0 paths, so "blk0:F00:200" would end at 0x1100
// and is refused.
constexpr size_t kDiskSize = 4096;

// Offset * 5 alone repeats every 256 bytes, because 5 * 256 is a multiple of 256. Adding the page
// number makes a read from the wrong block show up: offset 0x5F8 gives 0x1DD8 + 5, cut to 0xDD,
// while 0x3F8, without the range's start, gives 0xDB.
uint8_t DiskByte(size_t Offset) {
  return static_cast<uint8_t>(Offset * 5 + (Offset >> 8));
}

std::vector<uint8_t> DiskRange(size_t Start, size_t Length) {
  std::vector<uint8_t> Out;
  for (size_t At = Start; At < Start + Length; At++) {
    Out.push_back(DiskByte(At));
  }
  return Out;
}

const std::vector<uint8_t> kLoadFileBytes = Bytes("a file from the boot server");

// Follows the load-file protocol's two-step use: a call with no buffer, or too small a one, only
// learns the size, and a second call with enough room gets the bytes. The device path and the boot
// policy are ignored, as there is only one file to serve.
EFI_STATUS EFIAPI ServerLoadFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN,
                                 UINTN *Size, VOID *Buffer) {
  if (Buffer == nullptr || *Size < kLoadFileBytes.size()) {
    *Size = kLoadFileBytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, kLoadFileBytes.data(), kLoadFileBytes.size());
  *Size = kLoadFileBytes.size();
  return EFI_SUCCESS;
}

// The protocol database keeps the pointer it is given, not a copy, so this record has static
// lifetime and outlasts each test's handle.
EFI_LOAD_FILE_PROTOCOL mServer = {ServerLoadFile};

// Builds a firmware-volume file with one raw section (type 0x19, which ReadPath asks for by
// default). A Ui name adds a user-interface section, which lets the file be found by name as well
// as by GUID.
File RawFile(const EFI_GUID &Name, const std::string &Data, const char16_t *Ui = nullptr) {
  File F;
  F.Name = Name;
  F.Sections.push_back(fvbuild::RawSection(Bytes(Data)));
  if (Ui != nullptr) {
    F.Sections.push_back(fvbuild::UiSection(Ui));
  }
  return F;
}

class FileStreamTest : public ResourceTest {
protected:
  /// The driver's own volume (fs0) and a stick labelled "USB DISK" (fs1), a
  /// firmware volume (fv0), a disk (blk0) and a load-file device (ld0).
  void SetUpDevices(bool OwnLogo) {
    // Both volumes carry x.bin with different text, so what a test reads tells which volume was
    // used.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Own = {{"x.bin", Bytes("x on own")}};
    if (OwnLogo) {
      Own.push_back({"logo.png", Bytes("own logo")});
    }
    // The order of the AddVolume calls matters: the first volume answers to fs0 and the second to
    // fs1 in the tests' paths.
    LoadedFrom(AddVolume("OWN", Own));
    AddVolume("USB DISK", {{"x.bin", Bytes("x on stick")}, {"logo.png", Bytes("stick logo")}});
    // The first two GUIDs share 7C04A583 and differ only in the next group. The short form
    // therefore matches both and must give "first", while adding 0002 picks "second". The third
    // file is the only one with a name.
    AddFirmwareVolume({RawFile({0x7C04A583, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}}, "first"),
                       RawFile({0x7C04A583, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}}, "second"),
                       RawFile({0x1A2B3C4D, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}}, "splash",
                               u"Splash.bmp")},
                      &mFvImage);
    EFI_HANDLE Disk = nullptr;
    std::vector<uint8_t> DiskPath = sim::MakeDevicePath(
        {sim::VendorNode({0x0D15C000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}})});
    // The path must live in the fixture, since the handle refers to these bytes for as long as the
    // protocol is installed; the local copy dies with this function.
    mDiskPath = DiskPath;
    // A null handle asks the boot services to create a new one, which the memory disk is then put
    // on.
    ASSERT_EQ(Bs->InstallProtocolInterface(&Disk, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           mDiskPath.data()),
              EFI_SUCCESS);
    ASSERT_EQ(sim::InstallMemoryDisk(Disk, DiskRange(0, kDiskSize), 512, 7), EFI_SUCCESS);
    EFI_HANDLE Server = nullptr;
    mServerPath = sim::MakeDevicePath(
        {sim::VendorNode({0x5E4E4000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 8}})});
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Server, &gEfiDevicePathProtocolGuid,
                                                    mServerPath.data(), &gEfiLoadFileProtocolGuid,
                                                    &mServer, nullptr),
              EFI_SUCCESS);
  }

  /// The whole file a path names (DevFileOpen with raw sections by default), or "(none)".
  std::string ReadPath(const char *Path, UINT8 Section = 0x19) {
    DevFile *File = DevFileOpen(Path, EFI_FILE_MODE_READ, Section);
    if (File == nullptr) {
      return "(none)";
    }
    UINT64 Size = DevFileGetSize(File);
    std::string Data(static_cast<size_t>(Size), '\0');
    UINT64 Length = Size;
    // Length is passed by address because the read takes the wanted count through it. The result
    // is kept until after the close, so a failed read does not leak the file.
    EFI_STATUS Status = DevFileRead(File, Data.data(), &Length);
    EXPECT_EQ(DevFileClose(File), EFI_SUCCESS);
    return Status == EFI_SUCCESS ? Data : "(read failed)";
  }

  // The counterpart of ReadPath for the stream layer. FileStreamRead returns a byte count and no
  // status, so a count short of the size is what marks a failure.
  std::string ReadStream(const char *Name) {
    FileStream *Stream = FileStreamOpenRead(Name);
    if (Stream == nullptr) {
      return "(none)";
    }
    std::string Data(Stream->Size, '\0');
    UINT32 Read = FileStreamRead(Stream, Data.data(), Stream->Size);
    FileStreamClose(Stream);
    return Read == Data.size() ? Data : "(read failed)";
  }

  std::vector<uint8_t> mFvImage;
  std::vector<uint8_t> mDiskPath;
  std::vector<uint8_t> mServerPath;
};

TEST_F(FileStreamTest, EveryPathFormOpensWhatItNames) {
  SetUpDevices(false);
  // The length is given explicitly because the pattern contains zero bytes, which would end a
  // plain C string early. The temporary vector lives until the string has copied it.
  std::string Disk(reinterpret_cast<const char *>(DiskRange(0x200, 0x400).data()), 0x400);
  // A range with no length, or with length 0, runs to the end of the disk: 0x1000 - 0x200 = 0xE00
  // bytes.
  std::string DiskRest(reinterpret_cast<const char *>(DiskRange(0x200, kDiskSize - 0x200).data()),
                       kDiskSize - 0x200);
  // Five characters of prefix and 507 of name make 512 before the terminator. The string is a
  // named variable because the table keeps only its c_str() pointer.
  std::string LongPath = "fs0:\\" + std::string(507, 'a');
  struct Case {
    const char *Path;
    std::string Want;
  } Cases[] = {
      {"fs0:\\x.bin", "x on own"},
      {"fs1:\\x.bin", "x on stick"},
      {"fs9:\\x.bin", "(none)"},
      {"fs0:\\missing.bin", "(none)"},
      // Labels: a prefix of the label, "_" for its blank; letter case counts.
      {"USB_DISK:\\x.bin", "x on stick"},
      {"USB:\\x.bin", "x on stick"},
      {"OWN:\\x.bin", "x on own"},
      {"usb:\\x.bin", "(none)"},
      // Firmware-volume files by abbreviated GUID (hyphens and case aside) or by name.
      {"fv0:7C04A583", "first"},
      {"fv0:7c04a583-0002", "second"},
      {"fv0:/7C04A5830002", "second"},
      {"fv0:splash.BMP", "splash"},
      {"fv0:7C04A583:19", "first"},
      {"fv0:FFFF", "(none)"},
      {"fv1:7C04A583", "(none)"},
      // Byte ranges of the disk, in hexadecimal.
      {"blk0:200:400", Disk},
      {"blk0:200", DiskRest},
      {"blk0:200:0", DiskRest},
      {"blk0:F00:200", "(none)"}, // past the disk's end
      {"blk0:2000", "(none)"},
      {"ld0:", std::string(kLoadFileBytes.begin(), kLoadFileBytes.end())},
      {"ld1:", "(none)"},
      {"ld0", "(none)"}, // without a colon a path is relative to a default directory
      // Memory ranges are never opened.
      {"a:1000:10", "(none)"},
      {"a:", "(none)"},
      {"", "(none)"},
      {"x.bin", "(none)"}, // no device: no default directory
      {"zz0:\\x.bin", "(none)"},
      {LongPath.c_str(), "(none)"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ReadPath(C.Path), C.Want) << C.Path;
  }
}

TEST_F(FileStreamTest, AWholeFirmwareVolumeReadsThroughItsBlocks) {
  SetUpDevices(false);
  DevFile *Volume = DevFileOpen("fv0:", EFI_FILE_MODE_READ, 0);
  ASSERT_NE(Volume, nullptr);
  EXPECT_EQ(DevFileGetSize(Volume), mFvImage.size());
  std::vector<uint8_t> Header(64);
  UINT64 Length = Header.size();
  ASSERT_EQ(DevFileRead(Volume, Header.data(), &Length), EFI_SUCCESS);
  EXPECT_TRUE(std::equal(Header.begin(), Header.end(), mFvImage.begin()));
  // A whole file, sections and all, when no section type is asked for.
  DevFile *File = DevFileOpen("fv0:7C04A583", EFI_FILE_MODE_READ, 0);
  ASSERT_NE(File, nullptr);
  // The raw data "first" is 5 bytes, so a larger size shows that the section headers are counted
  // too.
  EXPECT_GT(DevFileGetSize(File), 5u);
  EXPECT_EQ(DevFileClose(File), EFI_SUCCESS);
  EXPECT_EQ(DevFileClose(Volume), EFI_SUCCESS);
}

TEST_F(FileStreamTest, FileNamesUseTheDriversOwnVolumeNeverAStick) {
  SetUpDevices(false);
  // The stick has logo.png, the own volume does not: nothing is opened.
  EXPECT_EQ(ReadStream("file://logo.png"), "(none)");
  // Named explicitly, the stick's file is read.
  EXPECT_EQ(ReadStream("file://fs1:\\logo.png"), "stick logo");
  // The scheme is matched without regard to letter case, and x.bin exists on both volumes, so the
  // text proves that the own one was chosen.
  EXPECT_EQ(ReadStream("FILE://x.bin"), "x on own");
  // A built-in file under a file name, when the own volume lacks it.
  FileStream *Font = FileStreamOpenRead("file://DroidSans.ttf");
  ASSERT_NE(Font, nullptr);
  EXPECT_EQ(Font->Kind, FILE_STREAM_MEMORY);
  FileStreamClose(Font);
  EXPECT_EQ(ReadStream(("file://" + std::string(507, 'a')).c_str()), "(none)");
  // With a single slash the scheme is not recognised, so the name does not reach the own volume's
  // x.bin.
  EXPECT_EQ(ReadStream("file:/x.bin"), "(none)");
}

int gHandleLookups = 0;
// Taking the type from the boot services table keeps the calling convention and the parameters in
// step with the entry being replaced.
decltype(EFI_BOOT_SERVICES::LocateHandleBuffer) mRealLocateHandleBuffer = nullptr;

EFI_STATUS EFIAPI CountedLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol,
                                            VOID *Key, UINTN *Count, EFI_HANDLE **Buffer) {
  gHandleLookups++;
  return mRealLocateHandleBuffer(Type, Protocol, Key, Count, Buffer);
}

TEST_F(FileStreamTest, AFileNameLooksAtTheDevicesOncePerOpen) {
  SetUpDevices(false);
  // The real entry has to be saved before the hook goes in; otherwise the hook would call itself.
  mRealLocateHandleBuffer = Bs->LocateHandleBuffer;
  Bs->LocateHandleBuffer = CountedLocateHandleBuffer;
  // One refresh lists the four device kinds, whichever volume the name ends on.
  for (const char *Name : {"file://x.bin", "file://fs1:\\logo.png", "file://none.bin"}) {
    gHandleLookups = 0;
    FileStream *Stream = FileStreamOpenRead(Name);
    // An expectation that does not end the test is used here, so the real entry is put back below
    // even when a count is wrong.
    EXPECT_EQ(gHandleLookups, 4) << Name;
    FileStreamClose(Stream);
  }
  Bs->LocateHandleBuffer = mRealLocateHandleBuffer;
  EXPECT_EQ(ReadStream("file://x.bin"), "x on own");
}

TEST_F(FileStreamTest, TheOwnVolumesFileWins) {
  SetUpDevices(true);
  // The stick has a logo.png as well, with other text, so only the own volume's copy satisfies
  // this.
  EXPECT_EQ(ReadStream("file://logo.png"), "own logo");
}

TEST_F(FileStreamTest, TheBuiltInTypefaceIsServedByItsExactName) {
  std::vector<uint8_t> Face =
      support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(Face.empty());
  FileStream *Stream = FileStreamOpenRead("DroidSans.ttf");
  ASSERT_NE(Stream, nullptr);
  EXPECT_EQ(Stream->Kind, FILE_STREAM_MEMORY);
  // The sizes must agree before the bytes are compared, or memcmp could run past the shorter
  // block; that is why this check ends the test on failure.
  ASSERT_EQ(Stream->Size, Face.size());
  EXPECT_EQ(std::memcmp(Stream->Data, Face.data(), Face.size()), 0);
  FileStreamClose(Stream);
  // Neither another letter case nor a longer name that begins with the right one is accepted.
  EXPECT_EQ(FileStreamOpenRead("droidsans.ttf"), nullptr);
  EXPECT_EQ(FileStreamOpenRead("DroidSans.ttf2"), nullptr);
}

TEST_F(FileStreamTest, StreamsReadWholeOrNothingAndSeekWithinTheirSize) {
  SetUpDevices(false);
  FileStream *Memory = FileStreamOpenRead("DroidSans.ttf");
  FileStream *Device = FileStreamOpenRead("file://x.bin"); // 8 bytes
  ASSERT_NE(Memory, nullptr);
  ASSERT_NE(Device, nullptr);
  UINT32 End = Memory->Size;
  uint8_t Buffer[16];
  // Memory stream: 4 bytes at 2 before the end read nothing and leave the position.
  ASSERT_EQ(FileStreamSeek(Memory, End - 2, 0), EFI_SUCCESS);
  EXPECT_EQ(FileStreamRead(Memory, Buffer, 4), 0u);
  EXPECT_EQ(Memory->Position, End - 2);
  EXPECT_EQ(FileStreamRead(Memory, Buffer, 2), 2u);
  ASSERT_EQ(FileStreamSeek(Memory, 4, 0), EFI_SUCCESS);
  // Position 4 plus 3 gives the 7 checked next.
  EXPECT_EQ(FileStreamSeek(Memory, 3, 1), EFI_SUCCESS);
  EXPECT_EQ(Memory->Position, 7u);
  EXPECT_EQ(FileStreamSeek(Memory, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(Memory->Position, End);
  EXPECT_EQ(FileStreamSeek(Memory, 1, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FileStreamSeek(Memory, End + 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FileStreamSeek(Memory, 0, 3), EFI_INVALID_PARAMETER);
  // The three refused seeks above must leave the position where the last good one put it.
  EXPECT_EQ(Memory->Position, End);
  // Device stream: the same rules through the device file.
  EXPECT_EQ(FileStreamRead(Device, Buffer, 9), 0u);
  // Getting all 8 bytes here also proves that the refused read of 9 did not move the position.
  EXPECT_EQ(FileStreamRead(Device, Buffer, 8), 8u);
  EXPECT_EQ(FileStreamRead(Device, Buffer, 1), 0u);
  EXPECT_EQ(FileStreamSeek(Device, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(FileStreamRead(Device, Buffer, 6), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer), 6), "on own");
  EXPECT_EQ(FileStreamSeek(Device, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(FileStreamSeek(Device, 1, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(FileStreamSeek(Device, 0, 3), EFI_INVALID_PARAMETER);
  FileStreamClose(Memory);
  FileStreamClose(Device);
}

TEST_F(FileStreamTest, AFileCutSinceTheOpenReadsOnlyWhatIsLeft) {
  SetUpDevices(false);
  FileStream *Device = FileStreamOpenRead("file://x.bin"); // "x on own"
  ASSERT_NE(Device, nullptr);
  ASSERT_EQ(Device->Size, 8u);
  // The file shrinks after the stream has taken its size of 8, so a read of 8 still fits the
  // recorded size and only the device can tell that 5 bytes remain.
  std::filesystem::resize_file(Root() / "OWN" / "x.bin", 5);
  uint8_t Buffer[8] = {};
  EXPECT_EQ(FileStreamRead(Device, Buffer, 8), 5u) << "a short read is not reported as full";
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer), 5), "x on ");
  // The position advances by the 5 bytes delivered, not by the 8 requested.
  EXPECT_EQ(Device->File->Position, 5u);
  FileStreamClose(Device);
}

TEST_F(FileStreamTest, DeviceFilesKeepTheirPositionOnEveryRefusal) {
  SetUpDevices(false);
  DevFile *Range = DevFileOpen("blk0:200:400", EFI_FILE_MODE_READ, 0);
  DevFile *Server = DevFileOpen("ld0:", EFI_FILE_MODE_READ, 0);
  ASSERT_NE(Range, nullptr);
  ASSERT_NE(Server, nullptr);
  std::vector<uint8_t> Buffer(0x400);
  UINT64 Length = 0x10;
  // 0x3F8 + 0x10 = 0x408 passes the range's 0x400. The disk itself has data there, so the refusal
  // comes from the range's own length.
  ASSERT_EQ(DevFileSeek(Range, 0x3F8, 0), EFI_SUCCESS);
  EXPECT_EQ(DevFileRead(Range, Buffer.data(), &Length), EFI_END_OF_FILE);
  EXPECT_EQ(Range->Position, 0x3F8u);
  // The count is passed by address and may have been changed by the refused read, so it is set
  // afresh.
  Length = 8;
  EXPECT_EQ(DevFileRead(Range, Buffer.data(), &Length), EFI_SUCCESS);
  // Positions count from the range's start: 0x200 + 0x3F8 is byte 0x5F8 of the disk.
  EXPECT_EQ(Buffer[0], DiskByte(0x5F8));
  EXPECT_EQ(DevFileSeek(Range, 1, 1), EFI_NOT_FOUND);
  EXPECT_EQ(DevFileSeek(Range, 0, 2), EFI_SUCCESS);
  EXPECT_EQ(Range->Position, 0x400u);
  EXPECT_EQ(DevFileSeek(Range, 1, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(DevFileSeek(Range, 0, 5), EFI_NOT_FOUND);
  // The load-file device is probed with a zero-size buffer for its size.
  EXPECT_EQ(DevFileGetSize(Server), kLoadFileBytes.size());
  EXPECT_EQ(DevFileSeek(Server, 0, 0), EFI_UNSUPPORTED);
  Length = 4;
  // Four bytes cannot hold the server's file, and the device's own status is what the caller sees.
  EXPECT_EQ(DevFileRead(Server, Buffer.data(), &Length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(DevFileClose(Range), EFI_SUCCESS);
  EXPECT_EQ(DevFileClose(Server), EFI_SUCCESS);
}

TEST_F(FileStreamTest, RecordsWithoutTheirMarkersAreRefused) {
  // The record starts 8 bytes into a zeroed array, leaving 8 bytes on either side, so a check that
  // looks just outside the record still reads memory belonging to the test. The alignment keeps
  // the cast address valid for 8-byte fields.
  alignas(8) uint8_t Fake[sizeof(DevFile) + 16] = {};
  DevFile *File = reinterpret_cast<DevFile *>(Fake + 8);
  uint8_t Byte;
  UINT64 Length = 1;
  EXPECT_EQ(DevFileRead(File, &Byte, &Length), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DevFileSeek(File, 0, 0), EFI_INVALID_PARAMETER);
  // This call has no status to return, so a refused record reports size 0.
  EXPECT_EQ(DevFileGetSize(File), 0u);
  EXPECT_EQ(DevFileClose(File), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DevFileClose(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FileStreamTest, AnOpenThatRunsOutOfMemoryLeavesNothing) {
  SetUpDevices(false);
  for (const char *Path : {"fs1:\\x.bin", "USB:\\x.bin", "fv0:splash.bmp", "blk0:200:10", "ld0:"}) {
    // Each round makes a later allocation fail, from the first to the 39th. Once Nth exceeds what
    // an open needs, the open succeeds and its file has to be closed.
    for (size_t Nth = 1; Nth < 40; Nth++) {
      sim::FailAllocation(Nth);
      DevFile *File = DevFileOpen(Path, EFI_FILE_MODE_READ, 0x19);
      // Zero switches the failure off before anything else allocates, so it hits only the open.
      sim::FailAllocation(0);
      if (File != nullptr) {
        EXPECT_EQ(DevFileClose(File), EFI_SUCCESS);
      }
    }
    // After the whole sweep the same path must still open, which shows that no failed attempt
    // spoiled the shared device state.
    EXPECT_NE(ReadPath(Path), "(none)") << Path;
  }
}

TEST_F(FileStreamTest, TheGraphicsKitReadsThroughThePort) {
  SetUpDevices(true);
  // The kit's streams reach files through the port, so it has to be installed before the first one
  // is constructed.
  FileStreamInstallPorts();
  SkFILEStream Stream("file://logo.png");
  ASSERT_TRUE(Stream.isValid());
  EXPECT_EQ(Stream.getLength(), 8u);
  char Buffer[16] = {};
  // Skipping 4 of the 8 bytes of "own logo" leaves "logo", so the 16-byte read below returns 4.
  EXPECT_EQ(Stream.skip(4), 4u);
  // The kit reads up to what it asks; the port cuts the read to what is left.
  EXPECT_EQ(Stream.read(Buffer, sizeof(Buffer)), 4u);
  EXPECT_EQ(std::string(Buffer, 4), "logo");
  ASSERT_TRUE(Stream.rewind());
  EXPECT_EQ(Stream.read(Buffer, 3), 3u);
  EXPECT_EQ(std::string(Buffer, 3), "own");
  const void *Font = nullptr;
  size_t FontSize = 0;
  ASSERT_TRUE(SkGetFontPort().GetDefaultFont(&Font, &FontSize));
  EXPECT_GT(FontSize, 100000u);
  SkFILEStream Missing("file://missing.png");
  EXPECT_FALSE(Missing.isValid());
}

} // namespace
} // namespace guitest
