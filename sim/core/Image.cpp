// Simulated images: LoadImage, StartImage, Exit and UnloadImage over host
// callbacks, the file registry LoadImage reads from, and ExitBootServices.
//
// An image file is a magic line and the name of a registered callback, so a
// boot option, a firmware-volume file or a file on a simulated disk can all
// name "the OS loader" or "a failing tool" without any executable format.
// Exit() unwinds the running callback with an exception private to this file;
// every other exception (sim::BootEnded above all) passes through untouched.
#include "sim/core/CoreInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/uefi/Protocol/LoadedImage.h"

namespace sim {

namespace {

constexpr char kImageMagic[] = "ORN-SIM-IMAGE";
constexpr char kFailPrefix[] = "fail:";
constexpr uint64_t kImageSignature = 0x474D49456E726FULL; // "ornEIMG"
// Load options longer than this are logged cut short.
constexpr size_t kMaxLoggedOptionBytes = 256;

struct IMAGE_RECORD {
  uint64_t Signature = kImageSignature;
  EFI_HANDLE Handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  std::vector<uint8_t> Bytes;    // the file; ImageBase points here
  std::vector<uint8_t> FullPath; // the LoadedImageDevicePath interface
  std::vector<uint8_t> FilePath; // Loaded.FilePath: what follows the device
  std::string Name;
  ImageEntry Entry;
  bool Started = false;
  bool Unloaded = false;
  EFI_STATUS ExitStatus = EFI_SUCCESS;
  std::vector<uint8_t> ExitData;
};

using ImagePtr = std::shared_ptr<IMAGE_RECORD>;

/// Thrown by Exit() and caught by the StartImage() of the exiting image.
struct IMAGE_EXIT {
  EFI_HANDLE Image;
};

struct REGISTERED_FILE {
  std::vector<uint8_t> Path;
  std::vector<uint8_t> Bytes;
};

std::map<std::string, ImageEntry> mEntries;
std::vector<REGISTERED_FILE> mFiles;
std::vector<FileResolver> mResolvers;
std::map<EFI_HANDLE, ImagePtr> mImages;
// Started images whose entry has not returned yet, innermost last. Shared
// ownership keeps a record alive while its entry runs, even if it is unloaded.
std::vector<ImagePtr> mRunning;

std::string HexBytes(const uint8_t *P, size_t Count) {
  std::string Out;
  char Buffer[4];
  for (size_t I = 0; I < Count; I++) {
    std::snprintf(Buffer, sizeof(Buffer), "%02X", P[I]);
    Out += Buffer;
  }
  return Out;
}

/// Load options as the boot log shows them: quoted text when they are
/// printable UTF-16 (NUL terminators allowed at the end), hex otherwise.
std::string LoadOptionsText(const VOID *Data, UINT32 Size) {
  if (Data == nullptr || Size == 0) {
    return "none";
  }
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  if (Size % 2 == 0) {
    std::u16string Text;
    bool Printable = true;
    bool Ended = false;
    for (UINT32 I = 0; I + 1 < Size && Printable; I += 2) {
      char16_t C = (char16_t)(Bytes[I] | (Bytes[I + 1] << 8));
      if (C == 0) {
        Ended = true;
      } else if (Ended || C < 0x20 || C > 0x7E) {
        Printable = false;
      } else {
        Text += C;
      }
    }
    if (Printable && !Text.empty()) {
      return "\"" + Utf16ToUtf8(Text) + "\"";
    }
  }
  size_t Shown = std::min<size_t>(Size, kMaxLoggedOptionBytes);
  return "hex " + HexBytes(Bytes, Shown) + (Shown < Size ? "..." : "");
}

EFI_STATUS OsLoaderEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  St->BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid,
                                   reinterpret_cast<VOID **>(&Loaded));
  std::string Path = Loaded != nullptr ? DevicePathToText(Loaded->FilePath) : "";
  std::string Options =
      Loaded != nullptr ? LoadOptionsText(Loaded->LoadOptions, Loaded->LoadOptionsSize) : "none";
  Log("boot",
      "os-loader " + (Path.empty() ? "(no file path)" : Path) + " load options: " + Options);
  EndBoot(BootEnded::Booted, Path);
}

/// The callback an image file names; "fail:<hex>" needs no registration.
bool FindEntry(const std::string &Name, ImageEntry *Entry) {
  auto It = mEntries.find(Name);
  if (It != mEntries.end()) {
    *Entry = It->second;
    return true;
  }
  size_t PrefixLength = sizeof(kFailPrefix) - 1;
  if (Name.compare(0, PrefixLength, kFailPrefix) != 0) {
    return false;
  }
  std::string Digits = Name.substr(PrefixLength);
  if (Digits.empty() || Digits.size() > 16 ||
      Digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  EFI_STATUS Status = std::stoull(Digits, nullptr, 16);
  *Entry = [Status](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return Status; };
  return true;
}

/// The entry name of a simulated image file; false for any other bytes.
bool ParseImageFile(const std::vector<uint8_t> &Bytes, std::string *Name) {
  std::string Text(Bytes.begin(), Bytes.end());
  size_t LineEnd = Text.find('\n');
  if (LineEnd == std::string::npos) {
    return false;
  }
  std::string Magic = Text.substr(0, LineEnd);
  if (!Magic.empty() && Magic.back() == '\r') {
    Magic.pop_back();
  }
  if (Magic != kImageMagic) {
    return false;
  }
  std::string Rest = Text.substr(LineEnd + 1);
  *Name = Rest.substr(0, Rest.find('\n'));
  if (!Name->empty() && Name->back() == '\r') {
    Name->pop_back();
  }
  return !Name->empty();
}

bool ReadFile(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t PathSize, std::vector<uint8_t> *Bytes) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Path);
  for (const REGISTERED_FILE &File : mFiles) {
    if (File.Path.size() == PathSize && std::memcmp(File.Path.data(), P, PathSize) == 0) {
      *Bytes = File.Bytes;
      return true;
    }
  }
  // By index and by copy: a resolver may add resolvers.
  for (size_t I = 0; I < mResolvers.size(); I++) {
    FileResolver Resolver = mResolvers[I];
    if (Resolver(Path, Bytes)) {
      return true;
    }
  }
  return false;
}

ImagePtr FindImage(EFI_HANDLE Handle) {
  auto It = mImages.find(Handle);
  if (It == mImages.end() || !CoreIsValidHandle(Handle) ||
      CoreOpenProtocol(Handle, &gEfiLoadedImageProtocolGuid, nullptr, nullptr, nullptr,
                       EFI_OPEN_PROTOCOL_TEST_PROTOCOL) != EFI_SUCCESS) {
    return nullptr;
  }
  return It->second;
}

VOID *FullPathInterface(IMAGE_RECORD *Image) {
  return Image->FullPath.empty() ? nullptr : Image->FullPath.data();
}

EFI_STATUS UnloadRecord(const ImagePtr &Image) {
  EFI_STATUS Status =
      CoreUninstallProtocolInterface(Image->Handle, &gEfiLoadedImageProtocolGuid, &Image->Loaded);
  if (EFI_ERROR(Status)) {
    return Status; // still opened by a driver: the image stays
  }
  if (CoreIsValidHandle(Image->Handle)) {
    CoreUninstallProtocolInterface(Image->Handle, &gEfiLoadedImageDevicePathProtocolGuid,
                                   FullPathInterface(Image.get()));
  }
  Image->Unloaded = true;
  mImages.erase(Image->Handle);
  return EFI_SUCCESS;
}

EFI_STATUS LoadImageInternal(EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                             VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  if (ImageHandle == nullptr || !CoreIsValidHandle(ParentImageHandle)) {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePath == nullptr && SourceBuffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t PathSize = 0;
  if (DevicePath != nullptr) {
    // A path that cannot be walked names nothing.
    PathSize = DevicePathSize(DevicePath);
    if (PathSize == 0) {
      return EFI_NOT_FOUND;
    }
  }
  auto Image = std::make_shared<IMAGE_RECORD>();
  if (SourceBuffer != nullptr) {
    const uint8_t *Source = static_cast<const uint8_t *>(SourceBuffer);
    Image->Bytes.assign(Source, Source + SourceSize);
  } else if (!ReadFile(DevicePath, PathSize, &Image->Bytes)) {
    return EFI_NOT_FOUND;
  }
  if (!ParseImageFile(Image->Bytes, &Image->Name) || !FindEntry(Image->Name, &Image->Entry)) {
    return EFI_LOAD_ERROR;
  }

  EFI_HANDLE Device = nullptr;
  if (DevicePath != nullptr) {
    const uint8_t *Path = reinterpret_cast<const uint8_t *>(DevicePath);
    Image->FullPath.assign(Path, Path + PathSize);
    EFI_DEVICE_PATH_PROTOCOL *Remaining =
        reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FullPath.data());
    if (EFI_ERROR(CoreLocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device))) {
      Device = nullptr;
      Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FullPath.data());
    }
    const uint8_t *Tail = reinterpret_cast<const uint8_t *>(Remaining);
    const uint8_t *End = Image->FullPath.data() + Image->FullPath.size();
    Image->FilePath.assign(Tail, End);
  }

  EFI_LOADED_IMAGE_PROTOCOL &Loaded = Image->Loaded;
  Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Loaded.ParentHandle = ParentImageHandle;
  Loaded.SystemTable = SystemTable();
  Loaded.DeviceHandle = Device;
  Loaded.FilePath = Image->FilePath.empty()
                        ? nullptr
                        : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FilePath.data());
  Loaded.ImageBase = Image->Bytes.data();
  Loaded.ImageSize = Image->Bytes.size();
  Loaded.ImageCodeType = EfiLoaderCode;
  Loaded.ImageDataType = EfiLoaderData;

  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallMultipleProtocolInterfaces(
      &Handle, &gEfiLoadedImageProtocolGuid, &Image->Loaded, &gEfiLoadedImageDevicePathProtocolGuid,
      FullPathInterface(Image.get()), nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Image->Handle = Handle;
  mImages[Handle] = Image;
  *ImageHandle = Handle;
  return EFI_SUCCESS;
}

void LeaveRunning(const ImagePtr &Image) {
  for (auto It = mRunning.end(); It != mRunning.begin();) {
    --It;
    if (*It == Image) {
      mRunning.erase(It);
      return;
    }
  }
}

/// Hands the image's exit data to the StartImage caller in a pool block.
void ReturnExitData(const ImagePtr &Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  if (ExitData == nullptr) {
    return;
  }
  *ExitData = nullptr;
  if (ExitDataSize != nullptr) {
    *ExitDataSize = 0;
  }
  if (Image->ExitData.empty()) {
    return;
  }
  VOID *Block = nullptr;
  if (EFI_ERROR(CoreAllocatePool(EfiBootServicesData, Image->ExitData.size(), &Block))) {
    return;
  }
  std::memcpy(Block, Image->ExitData.data(), Image->ExitData.size());
  *ExitData = static_cast<CHAR16 *>(Block);
  if (ExitDataSize != nullptr) {
    *ExitDataSize = Image->ExitData.size();
  }
}

} // namespace

void RegisterImage(const std::string &Name, ImageEntry Entry) {
  mEntries[Name] = std::move(Entry);
}

ImageEntry RegisteredImage(const std::string &Name) {
  auto It = mEntries.find(Name);
  return It == mEntries.end() ? ImageEntry() : It->second;
}

std::vector<uint8_t> MakeImageFile(const std::string &Name) {
  std::string Text = std::string(kImageMagic) + "\n" + Name + "\n";
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

void AddFileResolver(FileResolver Resolver) {
  mResolvers.push_back(std::move(Resolver));
}

void AddFile(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> Bytes) {
  size_t Size = DevicePathSize(Path);
  if (Size == 0) {
    throw std::invalid_argument("AddFile: malformed device path");
  }
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Path);
  std::vector<uint8_t> Key(P, P + Size);
  for (REGISTERED_FILE &File : mFiles) {
    if (File.Path == Key) {
      File.Bytes = std::move(Bytes);
      return;
    }
  }
  mFiles.push_back(REGISTERED_FILE{std::move(Key), std::move(Bytes)});
}

EFI_STATUS EFIAPI CoreLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  // Boot selection and load-file semantics are the same for these files.
  (void)BootPolicy;
  CoreDispatch();
  EFI_STATUS Status =
      LoadImageInternal(ParentImageHandle, DevicePath, SourceBuffer, SourceSize, ImageHandle);
  std::string What = DevicePath != nullptr ? DevicePathToText(DevicePath) : "(buffer)";
  Log("image", "LoadImage " + What + ": " + StatusText(Status));
  return Status;
}

EFI_STATUS EFIAPI CoreStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  CoreDispatch();
  ImagePtr Image = FindImage(ImageHandle);
  if (Image == nullptr || Image->Started) {
    return EFI_INVALID_PARAMETER;
  }
  Image->Started = true;
  mRunning.push_back(Image);
  ImageEntry Entry = Image->Entry;
  EFI_STATUS Status;
  try {
    Status = Entry(ImageHandle, SystemTable());
  } catch (const IMAGE_EXIT &) {
    // Exit() only throws for the innermost running image, which is this one.
    Status = Image->ExitStatus;
  } catch (...) {
    LeaveRunning(Image);
    throw;
  }
  LeaveRunning(Image);
  ReturnExitData(Image, ExitDataSize, ExitData);
  Log("image", "StartImage " + Image->Name + ": " + StatusText(Status));
  // Every simulated image is an application: it is gone once it returns.
  if (!Image->Unloaded) {
    UnloadRecord(Image);
  }
  return Status;
}

EFI_STATUS EFIAPI CoreExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                           CHAR16 *ExitData) {
  CoreDispatch();
  ImagePtr Image = FindImage(ImageHandle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Image->Started) {
    return UnloadRecord(Image);
  }
  if (mRunning.empty() || mRunning.back() != Image) {
    return EFI_INVALID_PARAMETER;
  }
  Image->ExitStatus = ExitStatus;
  Image->ExitData.clear();
  if (ExitData != nullptr && ExitDataSize != 0) {
    const uint8_t *Data = reinterpret_cast<const uint8_t *>(ExitData);
    Image->ExitData.assign(Data, Data + ExitDataSize);
  }
  throw IMAGE_EXIT{ImageHandle};
}

EFI_STATUS EFIAPI CoreUnloadImage(EFI_HANDLE ImageHandle) {
  CoreDispatch();
  ImagePtr Image = FindImage(ImageHandle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Image->Started) {
    return UnloadRecord(Image);
  }
  if (Image->Loaded.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Image->Loaded.Unload(ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return UnloadRecord(Image);
}

EFI_STATUS EFIAPI CoreExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  CoreDispatch();
  if (!CoreIsValidHandle(ImageHandle) || MapKey != CoreMemoryMapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  CoreSignalEventGroup(&gEfiEventExitBootServicesGuid);
  Log("boot", "ExitBootServices");
  return EFI_SUCCESS;
}

void ImagesReset() {
  mRunning.clear();
  mImages.clear();
  mFiles.clear();
  mResolvers.clear();
  mEntries.clear();
  RegisterImage("os-loader", OsLoaderEntry);
  RegisterImage("shell", [](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> EFI_STATUS { return EFI_SUCCESS; });
}

} // namespace sim
