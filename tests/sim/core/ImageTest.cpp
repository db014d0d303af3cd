// Simulated images: LoadImage from files and buffers, StartImage and Exit,
// UnloadImage, the standard stand-ins and ExitBootServices.
#include <cstring>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

// Drives the image services of the simulated firmware through the boot services table. Bytes from
// MakeImageFile reach LoadImage as a buffer or through a device path, StartImage runs the entry
// that those bytes name, and the tests check the status codes, handles and log lines that result.
// Entries are either ready-made ones such as "shell" or functions handed to RegisterImage before
// the load. What an entry sees comes back through file globals or locals captured by reference, so
// the globals are reset before a run and the locals must outlive StartImage.
EFI_GUID gParentProto = {
    0x2c0e7a51, 0x8d3b, 0x4e0f, {0xa1, 0x5c, 0x60, 0x0d, 0x7e, 0x21, 0x00, 0x01}};
// Differs from gParentProto only in its last byte. The expected log lines spell this GUID out as
// VenHw(...), so a new value here means new strings there.
EFI_GUID gDiskGuid = {0x2c0e7a51, 0x8d3b, 0x4e0f, {0xa1, 0x5c, 0x60, 0x0d, 0x7e, 0x21, 0x00, 0x02}};
// Only its address matters: it is the non-null interface installed on Parent.
int gParentIf;

// Base fixture with two handles made through the protocol services. Parent is valid but is no
// image, so it serves both as the parent of loads and as the wrong kind of handle for StartImage,
// Exit and UnloadImage.
class ImageTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // Parent is still null here, which asks InstallProtocolInterface for a new handle; Disk is
    // made the same way below.
    ASSERT_EQ(
        Bs->InstallProtocolInterface(&Parent, &gParentProto, EFI_NATIVE_INTERFACE, &gParentIf),
        EFI_SUCCESS);
    DiskPath = MakeDevicePath({VendorNode(gDiskGuid)});
    // The handle database keeps the interface pointer, not the bytes behind it, so DiskPath is a
    // member and must not be resized or reassigned while Disk is in use.
    ASSERT_EQ(Bs->InstallProtocolInterface(&Disk, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           DiskPath.data()),
              EFI_SUCCESS);
    // Begins with the same vendor node as DiskPath. That shared start is how LoadImage finds Disk
    // and leaves just the file node for FilePath.
    BootPath = MakeDevicePath({VendorNode(gDiskGuid), FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  }

  // Gives a view into the vector, not a copy: it is valid until the vector is resized or
  // destroyed.
  EFI_DEVICE_PATH_PROTOCOL *Path(std::vector<uint8_t> &Bytes) {
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
  }

  // Loads with no device path, so the image has no FilePath. The const_cast is there because
  // LoadImage takes its source buffer as a plain VOID pointer.
  EFI_STATUS LoadBytes(const std::vector<uint8_t> &File, EFI_HANDLE *Image) {
    return Bs->LoadImage(FALSE, Parent, nullptr, const_cast<uint8_t *>(File.data()), File.size(),
                         Image);
  }

  // The file bytes are a temporary that is gone when this returns, so a later StartImage works
  // only because LoadImage has already taken what it needs from them.
  EFI_STATUS LoadFromBuffer(const std::string &Name, EFI_HANDLE *Image) {
    return LoadBytes(MakeImageFile(Name), Image);
  }

  // Uses EXPECT because a fatal ASSERT needs a void function. A failed lookup is therefore
  // recorded but does not stop the caller.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded(EFI_HANDLE Image) {
    VOID *Interface = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Interface), EFI_SUCCESS);
    return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  }

  // Compares whole lines, so extra text before or after makes no match. It searches the entire
  // log, and a line from an earlier step of the same test also counts.
  bool Logged(const std::string &Line) {
    for (const std::string &L : LogLines()) {
      if (L == Line) {
        return true;
      }
    }
    return false;
  }

  EFI_HANDLE Parent = nullptr;
  EFI_HANDLE Disk = nullptr;
  std::vector<uint8_t> DiskPath;
  std::vector<uint8_t> BootPath;
};

TEST_F(ImageTest, LoadFromAFileFillsTheLoadedImage) {
  AddFile(Path(BootPath), MakeImageFile("shell"));
  std::vector<uint8_t> Request = BootPath; // the caller's path may go away after LoadImage
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(TRUE, Parent, Path(Request), nullptr, 0, &Image), EFI_SUCCESS);
  // Wiping the request shows that the image holds its own copy of the path: the checks below still
  // find the old text and bytes.
  std::fill(Request.begin(), Request.end(), 0);

  EFI_LOADED_IMAGE_PROTOCOL *Li = Loaded(Image);
  ASSERT_NE(Li, nullptr);
  EXPECT_EQ(Li->Revision, (UINT32)EFI_LOADED_IMAGE_PROTOCOL_REVISION);
  EXPECT_EQ(Li->ParentHandle, Parent);
  EXPECT_EQ(Li->SystemTable, St);
  // Nobody passed Disk to LoadImage; it was found by matching the start of the path against the
  // device path installed on that handle.
  EXPECT_EQ(Li->DeviceHandle, Disk);
  EXPECT_EQ(DevicePathToText(Li->FilePath), "\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ(Li->ImageCodeType, EfiLoaderCode);
  VOID *Whole = nullptr;
  // This protocol carries the full path, device part included, while FilePath above holds only
  // what follows the device.
  ASSERT_EQ(Bs->HandleProtocol(Image, &gEfiLoadedImageDevicePathProtocolGuid, &Whole), EFI_SUCCESS);
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(std::memcmp(Whole, BootPath.data(), BootPath.size()), 0);
  EXPECT_TRUE(Logged(
      "image: LoadImage VenHw(2C0E7A51-8D3B-4E0F-A15C-600D7E210002)/\\EFI\\BOOT\\BOOTX64.EFI: "
      "Success"));

  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(CoreIsValidHandle(Image)) << "an application is unloaded once it returns";
}

TEST_F(ImageTest, PathWithoutAKnownDeviceIsAllFilePath) {
  std::vector<uint8_t> Loose = MakeDevicePath({FilePathNode(u"\\tool.efi")});
  // The resolver ignores the path it is asked for and answers with an image, so the load succeeds
  // without a registered file.
  AddFileResolver([](const EFI_DEVICE_PATH_PROTOCOL *, std::vector<uint8_t> *Bytes) {
    *Bytes = MakeImageFile("shell");
    return true;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(FALSE, Parent, Path(Loose), nullptr, 0, &Image), EFI_SUCCESS);
  // No handle carries a device path that starts this one, so there is no device to name and the
  // whole path stays in FilePath.
  EXPECT_EQ(Loaded(Image)->DeviceHandle, nullptr);
  EXPECT_EQ(DevicePathToText(Loaded(Image)->FilePath), "\\tool.efi");
  // An image that was loaded but never started can be unloaded from outside, with no Unload
  // function of its own.
  EXPECT_EQ(Bs->UnloadImage(Image), EFI_SUCCESS);
  EXPECT_FALSE(CoreIsValidHandle(Image));
}

TEST_F(ImageTest, RegisteredFilesComeBeforeResolversInTheirOrder) {
  // Both resolvers hold a reference to this vector, so it has to outlive the last LoadImage of the
  // test.
  std::vector<std::string> Asked;
  AddFileResolver([&](const EFI_DEVICE_PATH_PROTOCOL *, std::vector<uint8_t> *) {
    Asked.push_back("first");
    // False means "not mine" and passes the question on to the next resolver.
    return false;
  });
  AddFileResolver([&](const EFI_DEVICE_PATH_PROTOCOL *, std::vector<uint8_t> *Bytes) {
    // The hex digits after "fail:" are the status the image returns: the error bit plus 0x15,
    // which is 21, EFI_ABORTED. That tells this image apart from "shell", which succeeds.
    Asked.push_back("second");
    *Bytes = MakeImageFile("fail:8000000000000015");
    return true;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(FALSE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_SUCCESS);
  EXPECT_EQ(Asked, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_ABORTED);

  // Registered after both resolvers, yet it still wins: files are looked up first whatever the
  // order of registration.
  AddFile(Path(BootPath), MakeImageFile("shell"));
  // Without this the names from the first load would still be here and the emptiness check below
  // would fail.
  Asked.clear();
  ASSERT_EQ(Bs->LoadImage(FALSE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_SUCCESS);
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(ImageTest, FilesThatAreMissingOrNotImagesDoNotLoad) {
  EFI_HANDLE Image = nullptr;
  // No file is registered and no resolver is present, so nothing can supply the bytes.
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged(
      "image: LoadImage VenHw(2C0E7A51-8D3B-4E0F-A15C-600D7E210002)/\\EFI\\BOOT\\BOOTX64.EFI: "
      "Not Found"));
  // With neither a path nor a buffer there is no source at all, which also counts as not found.
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);

  std::string Text = "MZ\x90\x00 not a simulated image";
  AddFile(Path(BootPath), std::vector<uint8_t>(Text.begin(), Text.end()));
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_LOAD_ERROR);
  // An unknown entry name is caught at load time, not when the image is started; so is a "fail:"
  // suffix that is not hex.
  EXPECT_EQ(LoadFromBuffer("no-such-entry", &Image), EFI_LOAD_ERROR);
  EXPECT_EQ(LoadFromBuffer("fail:xyz", &Image), EFI_LOAD_ERROR);
  uint8_t Empty = 0;
  // A non-null buffer of size zero is a source with bad contents, hence a load error. The null
  // buffer above was no source, hence not found.
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, nullptr, &Empty, 0, &Image), EFI_LOAD_ERROR);
  std::vector<uint8_t> NoName = MakeImageFile("");
  EXPECT_EQ(LoadBytes(NoName, &Image), EFI_LOAD_ERROR);
  // Image began as null, so this shows that none of the failed loads stored a handle.
  EXPECT_EQ(Image, nullptr);

  std::vector<uint8_t> Broken = BootPath;
  // A node header is type, subtype and a two-byte length, four bytes in all; index 2 is the low
  // byte of that length.
  Broken[2] = 1; // the vendor node is shorter than its header
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, Path(Broken), nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged("image: LoadImage <malformed>: Not Found"));
}

TEST_F(ImageTest, FailingImageReturnsItsStatus) {
  EFI_HANDLE Image = nullptr;
  // 0x0E is 14, so with the error bit set this is EFI_NOT_FOUND, the status expected from
  // StartImage below.
  ASSERT_EQ(LoadFromBuffer("fail:800000000000000E", &Image), EFI_SUCCESS);
  EXPECT_EQ(Loaded(Image)->FilePath, nullptr);
  // Size and Data start with junk so that the checks can see StartImage clear both when an image
  // returns without exit data. Data points at Size merely to be non-null.
  UINTN Size = 99;
  CHAR16 *Data = reinterpret_cast<CHAR16 *>(&Size);
  EXPECT_EQ(Bs->StartImage(Image, &Size, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Size, 0u);
}

// What the "exiter" stand-in saw of Exit() calls aimed at other images first.
std::vector<EFI_HANDLE> gExitOthers;
// Holds one status for each handle in gExitOthers, in the same order.
std::vector<EFI_STATUS> gExitOtherResults;
// Turns true only if Exit on the running image comes back to its caller.
bool gAfterExit;

// Tries Exit on the other handles first, because its own Exit ends the run. It is a plain function
// with nothing captured, so it takes its input from globals and leaves its results there.
EFI_STATUS ExitingEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  static const char16_t Reason[] = u"disk on fire";
  for (EFI_HANDLE Other : gExitOthers) {
    gExitOtherResults.push_back(St->BootServices->Exit(Other, EFI_SUCCESS, 0, nullptr));
  }
  // The size is in bytes and includes the terminator: 12 characters plus one, times two, is 26.
  St->BootServices->Exit(Image, EFI_ABORTED, sizeof(Reason), const_cast<CHAR16 *>(Reason));
  gAfterExit = true;
  return EFI_SUCCESS;
}

// Adds the "exiter" entry and clears the globals it uses, since they keep their values from one
// test to the next within a process.
class ExitTest : public ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    RegisterImage("exiter", ExitingEntry);
    gExitOthers.clear();
    gExitOtherResults.clear();
    gAfterExit = false;
  }
};

TEST_F(ExitTest, ExitEndsStartImageWithStatusAndData) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(LoadFromBuffer("exiter", &Image), EFI_SUCCESS);
  UINTN Size = 0;
  CHAR16 *Data = nullptr;
  // The status is the one given to Exit, not the EFI_SUCCESS at the end of ExitingEntry.
  EXPECT_EQ(Bs->StartImage(Image, &Size, &Data), EFI_ABORTED);
  EXPECT_FALSE(gAfterExit);
  EXPECT_EQ(Size, sizeof(u"disk on fire"));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Utf16ToUtf8(Data), "disk on fire");
  EXPECT_EQ(Bs->FreePool(Data), EFI_SUCCESS) << "exit data comes in a pool block";
  EXPECT_FALSE(CoreIsValidHandle(Image));
}

TEST_F(ExitTest, ExitIsForTheRunningImageOrUnloadsAnUnstartedOne) {
  EFI_HANDLE Idle = nullptr, Exiter = nullptr, Starter = nullptr;
  ASSERT_EQ(LoadFromBuffer("shell", &Idle), EFI_SUCCESS);
  ASSERT_EQ(LoadFromBuffer("exiter", &Exiter), EFI_SUCCESS);
  // Runs Exiter from inside another image, so two images are started at once and Exiter is the
  // innermost.
  RegisterImage("starter", [&](EFI_HANDLE, EFI_SYSTEM_TABLE *S) {
    UINTN Size = 0;
    CHAR16 *Data = nullptr;
    EFI_STATUS Status = S->BootServices->StartImage(Exiter, &Size, &Data);
    S->BootServices->FreePool(Data);
    // Turns the expected abort into success and anything else into a device error, so the single
    // status check on Starter also covers the nested start.
    return Status == EFI_ABORTED ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  });
  ASSERT_EQ(LoadFromBuffer("starter", &Starter), EFI_SUCCESS);
  // Filled in after the loads, which supply the handles, and before the start that reads them.
  gExitOthers = {Starter, Idle}; // started but not innermost; loaded, not started
  EXPECT_EQ(Bs->StartImage(Starter, nullptr, nullptr), EFI_SUCCESS);
  // Starter is refused because Exiter is running on top of it. Idle was never started, so Exit
  // simply unloads it.
  EXPECT_EQ(gExitOtherResults, (std::vector<EFI_STATUS>{EFI_INVALID_PARAMETER, EFI_SUCCESS}));
  EXPECT_FALSE(CoreIsValidHandle(Idle));
}

TEST_F(ImageTest, StartImageRefusesWhatItCannotStart) {
  int Junk = 0;
  EXPECT_EQ(Bs->StartImage(&Junk, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->StartImage(Parent, nullptr, nullptr), EFI_INVALID_PARAMETER) << "not an image";
  // Zero is EFI_SUCCESS, so the check below also fails if the entry never ran.
  EFI_STATUS Again = 0;
  RegisterImage("recursive", [&](EFI_HANDLE Self, EFI_SYSTEM_TABLE *S) {
    Again = S->BootServices->StartImage(Self, nullptr, nullptr);
    return EFI_SUCCESS;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(LoadFromBuffer("recursive", &Image), EFI_SUCCESS);
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Again, EFI_INVALID_PARAMETER) << "already started";
  // The first run ended and took the handle with it, so this and the next two calls get a stale
  // handle.
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_INVALID_PARAMETER) << "unloaded";
  EXPECT_EQ(Bs->Exit(Image, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(Image), EFI_INVALID_PARAMETER);
}

// A global because the Unload callback receives only the image handle; the test sets it to zero
// before use.
int gUnloadCalls;
EFI_STATUS EFIAPI CountingUnload(EFI_HANDLE) {
  gUnloadCalls++;
  return EFI_SUCCESS;
}

// The entry unloads itself twice, without and then with an Unload function. StillThere starts as
// true so that an entry that never ran would also fail.
TEST_F(ImageTest, UnloadOfARunningImageNeedsItsUnloadFunction) {
  std::vector<EFI_STATUS> Results;
  bool StillThere = true;
  RegisterImage("unloader", [&](EFI_HANDLE Self, EFI_SYSTEM_TABLE *S) {
    Results.push_back(S->BootServices->UnloadImage(Self));
    Loaded(Self)->Unload = CountingUnload;
    Results.push_back(S->BootServices->UnloadImage(Self));
    // Sampled while the entry is still running, to show that UnloadImage removed the handle and
    // not the usual clean-up after return.
    StillThere = CoreIsValidHandle(Self);
    return EFI_SUCCESS;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(LoadFromBuffer("unloader", &Image), EFI_SUCCESS);
  gUnloadCalls = 0;
  // The entry's status still gets back to the caller although its handle is already gone.
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Results, (std::vector<EFI_STATUS>{EFI_UNSUPPORTED, EFI_SUCCESS}));
  EXPECT_FALSE(StillThere);
  // One call means that neither the refused unload nor the entry's return ran the function.
  EXPECT_EQ(gUnloadCalls, 1);
}

TEST_F(ImageTest, OsLoaderLogsItsOptionsAndEndsTheBoot) {
  AddFile(Path(BootPath), MakeImageFile("os-loader"));
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(TRUE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_SUCCESS);
  static const char16_t Options[] = u"root=/dev/sda2 quiet";
  Loaded(Image)->LoadOptions = const_cast<char16_t *>(Options);
  // The size is in bytes with the terminator, (20 + 1) * 2 = 42; the logged text ends before the
  // terminator.
  Loaded(Image)->LoadOptionsSize = sizeof(Options);
  // The end of a boot arrives as a BootEnded exception thrown through StartImage, so an ordinary
  // return is the failure.
  try {
    Bs->StartImage(Image, nullptr, nullptr);
    ADD_FAILURE() << "the OS loader returned";
  } catch (const BootEnded &End) {
    EXPECT_EQ(End.What, BootEnded::Booted);
    // Detail is the file part of the path, without the device node.
    EXPECT_EQ(End.Detail, "\\EFI\\BOOT\\BOOTX64.EFI");
  }
  EXPECT_TRUE(
      Logged("boot: os-loader \\EFI\\BOOT\\BOOTX64.EFI load options: \"root=/dev/sda2 quiet\""));
}

TEST_F(ImageTest, OsLoaderLogsBinaryOptionsAsHex) {
  AddFile(Path(BootPath), MakeImageFile("os-loader"));
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(TRUE, Parent, Path(BootPath), nullptr, 0, &Image), EFI_SUCCESS);
  // Read as little-endian characters these are 0x0041 and 0x0001. The second is not text, so the
  // log falls back to hex in memory order.
  static const uint8_t Options[] = {0x41, 0x00, 0x01, 0x00}; // "A" then a control character
  Loaded(Image)->LoadOptions = const_cast<uint8_t *>(Options);
  Loaded(Image)->LoadOptionsSize = sizeof(Options);
  EXPECT_THROW(Bs->StartImage(Image, nullptr, nullptr), BootEnded);
  EXPECT_TRUE(Logged("boot: os-loader \\EFI\\BOOT\\BOOTX64.EFI load options: hex 41000100"));
}

// Context must point to an int that lives as long as the event.
VOID EFIAPI CountNotify(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

TEST_F(ImageTest, ExitBootServicesChecksTheMapKey) {
  int Notified = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, CountNotify, &Notified, &Event),
      EFI_SUCCESS);
  int Junk = 0;
  // Each refused call has one bad argument: first the handle with a current key, then the key with
  // a valid handle. Neither may signal the event.
  EXPECT_EQ(Bs->ExitBootServices(&Junk, CoreMemoryMapKey()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->ExitBootServices(Parent, CoreMemoryMapKey() + 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Notified, 0);

  std::vector<uint8_t> Map(4096);
  UINTN Size = Map.size(), Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  ASSERT_EQ(Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key,
                             &DescriptorSize, &Version),
            EFI_SUCCESS);
  // Nothing may allocate or free between GetMemoryMap and this call, because that would change the
  // key. Parent will do as the handle although it is no image.
  EXPECT_EQ(Bs->ExitBootServices(Parent, Key), EFI_SUCCESS);
  EXPECT_EQ(Notified, 1);
  Bs->CloseEvent(Event);
}

TEST_F(ImageTest, BadInputIsRefused) {
  EFI_HANDLE Image = nullptr;
  int Junk = 0;
  std::vector<uint8_t> File = MakeImageFile("shell");
  // The file bytes are good throughout, so each refusal comes from the one bad argument: no place
  // for the handle, no parent, or a parent that is no handle.
  EXPECT_EQ(Bs->LoadImage(FALSE, Parent, nullptr, File.data(), File.size(), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LoadImage(FALSE, nullptr, nullptr, File.data(), File.size(), &Image),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LoadImage(FALSE, &Junk, nullptr, File.data(), File.size(), &Image),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->Exit(&Junk, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  // A valid handle is not enough; Exit and UnloadImage want one that is an image.
  EXPECT_EQ(Bs->Exit(Parent, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(&Junk), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UnloadImage(Parent), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Image, nullptr);
}

} // namespace
} // namespace sim
