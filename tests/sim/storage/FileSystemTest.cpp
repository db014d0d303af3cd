// Simple File System over temporary host folders: reads and writes reach the
// host files, names match without regard to case, nothing escapes the folder.
#include "sim/storage/FileSystem.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "sim/board/Board.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"
#include "tests/support/Files.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Drives the EFI file protocol against real folders on the host and checks each effect from both
// sides: through protocol calls and through std::filesystem. The fixture gives a test its own
// folder, Mount publishes that folder as a volume and opens its root, and the Open, Info and List
// helpers then work on that shared root handle, so they need Mount first. Host files are laid out
// before mounting. A derived fixture adds links that lead out of the volume, and a separate one
// skips the private mount and examines the USB stick that the default board sets up.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kRw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// Create is accepted only together with both read and write. BadInputGetsTheSpecificationStatus
// checks that read plus create without write is refused.
constexpr UINT64 kCreate = kRw | EFI_FILE_MODE_CREATE;

// The path closes with a 4-byte end node. The LoadImage tests cut those 4 bytes off to append file
// nodes, so the terminator has to stay last.
std::vector<uint8_t> StickPath() {
  std::vector<uint8_t> Node = VendorNode(
      EFI_GUID{0x51C2A0E4, 0x7D1B, 0x4C3A, {0x90, 0x6E, 0x1B, 0x44, 0xA7, 0x2C, 0x0D, 0x83}});
  return MakeDevicePath({Node});
}

void WriteHost(const fs::path &Path, const std::string &Text) {
  fs::create_directories(Path.parent_path());
  // The stream is a temporary, so the text is flushed and the file closed when this statement
  // ends. A mount that follows sees the full content. An existing file is truncated first.
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string ReadHost(const fs::path &Path) {
  return support::ReadFileText(Path);
}

class FileSystemTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    static int Counter = 0;
    // The process id keeps test programs running side by side apart, and the counter separates the
    // tests within one process.
    Base = fs::temp_directory_path() /
           ("orn-fs-" + std::to_string(getpid()) + "-" + std::to_string(Counter++));
    // Process ids get reused, so a folder left by an earlier run could have the same name.
    // Clearing it first keeps stale files out of the listings.
    fs::remove_all(Base);
    // The volume sits one level below Base so that a test can place files beside it, outside the
    // volume, and one removal of Base still cleans up both. The name "stick" also matters:
    // VolumeInformationAndSetInfo expects it as the initial volume label.
    Root = Base / "stick";
    fs::create_directories(Root);
  }
  void TearDown() override {
    // A test that never mounts leaves this null. The root is closed while its folder and the
    // simulated firmware still exist, and EXPECT rather than ASSERT lets the cleanup below run
    // even if Close fails.
    if (RootFile != nullptr) {
      EXPECT_EQ(RootFile->Close(RootFile), EFI_SUCCESS);
    }
    fs::remove_all(Base);
    SimTest::TearDown();
  }

  // Leaves Volume as the handle carrying the protocol, which the LoadImage tests pass as the
  // parent, and RootFile as the open root directory, which TearDown closes.
  void Mount(bool ReadOnly = false) {
    ASSERT_EQ(InstallHostFileSystem(Root.string(), StickPath(), ReadOnly, &Volume), EFI_SUCCESS);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Sfs = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid,
                                 reinterpret_cast<VOID **>(&Sfs)),
              EFI_SUCCESS);
    ASSERT_EQ(Sfs->OpenVolume(Sfs, &RootFile), EFI_SUCCESS);
  }

  EFI_STATUS Open(const std::u16string &Name, UINT64 Mode, EFI_FILE_PROTOCOL **File,
                  UINT64 Attributes = 0, EFI_FILE_PROTOCOL *From = nullptr) {
    // Without a starting directory the name is resolved from the volume root. The cast below is
    // needed because the protocol takes a non-const name.
    From = From == nullptr ? RootFile : From;
    return From->Open(From, File, const_cast<CHAR16 *>(Name.c_str()), Mode, Attributes);
  }

  /// GetInfo with its size probe: the first call must ask for exactly the size.
  std::vector<uint8_t> Info(EFI_FILE_PROTOCOL *File, EFI_GUID *Type) {
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Bytes(Size);
    // A buffer one byte too small must fail just like an empty one and must put the full size back
    // into Short.
    UINTN Short = Size - 1;
    EXPECT_EQ(File->GetInfo(File, Type, &Short, Bytes.data()), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Short, Size);
    EXPECT_EQ(File->GetInfo(File, Type, &Size, Bytes.data()), EFI_SUCCESS);
    EXPECT_EQ(Size, Bytes.size());
    return Bytes;
  }

  static std::u16string InfoName(const std::vector<uint8_t> &Bytes) {
    // The name starts right after the fixed header, at SIZE_OF_EFI_FILE_INFO and not at
    // sizeof(EFI_FILE_INFO), which also counts the first name character and padding. Its length
    // comes from the NUL stored in the record.
    return std::u16string(reinterpret_cast<const CHAR16 *>(Bytes.data() + SIZE_OF_EFI_FILE_INFO));
  }

  /// Every entry of a directory, read with the size probe each time.
  std::vector<std::u16string> List(EFI_FILE_PROTOCOL *Dir) {
    // Reading starts at the directory's current position and does not rewind. A second call on the
    // same handle therefore yields nothing until SetPosition(0).
    std::vector<std::u16string> Names;
    for (;;) {
      UINTN Size = 0;
      // At the end of a directory this probe succeeds with Size still 0. Otherwise it fails,
      // stores the size of the next record and must not advance, because the second Read below has
      // to fetch that same record.
      EFI_STATUS Status = Dir->Read(Dir, &Size, nullptr);
      if (Status == EFI_SUCCESS && Size == 0) {
        return Names;
      }
      EXPECT_EQ(Status, EFI_BUFFER_TOO_SMALL);
      // EXPECT does not stop the helper, so an unexpected status has to leave the loop here or it
      // could repeat forever.
      if (Status != EFI_BUFFER_TOO_SMALL) {
        return Names;
      }
      std::vector<uint8_t> Bytes(Size);
      EXPECT_EQ(Dir->Read(Dir, &Size, Bytes.data()), EFI_SUCCESS);
      EFI_FILE_INFO Header;
      // Only the fixed header is copied out, which also avoids reading the struct through a byte
      // buffer. Its Size field counts the whole record, name and NUL included.
      std::memcpy(&Header, Bytes.data(), SIZE_OF_EFI_FILE_INFO);
      EXPECT_EQ(Header.Size, Size);
      Names.push_back(InfoName(Bytes));
    }
  }

  fs::path Base, Root;
  EFI_HANDLE Volume = nullptr;
  EFI_FILE_PROTOCOL *RootFile = nullptr;
};

TEST_F(FileSystemTest, ReadWriteAndSeekGoThroughToTheHostFile) {
  Mount();
  EFI_FILE_PROTOCOL *F = nullptr;
  ASSERT_EQ(Open(u"\\log.txt", kCreate, &F), EFI_SUCCESS);
  char Text[] = "hello";
  UINTN Size = 5;
  ASSERT_EQ(F->Write(F, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(ReadHost(Root / "log.txt"), "hello") << "written through before any flush";

  char Buffer[8] = {};
  // The write left the position at 5. From 1, a 3-byte read yields "ell" and moves to 4, so the
  // 8-byte read that follows finds a single byte left.
  ASSERT_EQ(F->SetPosition(F, 1), EFI_SUCCESS);
  Size = 3;
  ASSERT_EQ(F->Read(F, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, Size), "ell");
  UINT64 Position = 0;
  ASSERT_EQ(F->GetPosition(F, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 4u);
  Size = sizeof(Buffer);
  ASSERT_EQ(F->Read(F, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 1u) << "a read stops at the end of the file";

  // The largest position value is a request for the end of the file, here 5, and not a literal
  // offset. Reading exactly there succeeds with 0 bytes, unlike reading from beyond the end.
  ASSERT_EQ(F->SetPosition(F, UINT64_MAX), EFI_SUCCESS);
  ASSERT_EQ(F->GetPosition(F, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 5u);
  Size = sizeof(Buffer);
  ASSERT_EQ(F->Read(F, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);

  // Seeking past the end is allowed and leaves the file alone. The failed read must keep the
  // position at 7, because the write below relies on it.
  ASSERT_EQ(F->SetPosition(F, 7), EFI_SUCCESS);
  Size = 1;
  EXPECT_EQ(F->Read(F, &Size, Buffer), EFI_DEVICE_ERROR) << "reading from past the end";
  Size = 2;
  ASSERT_EQ(F->Write(F, &Size, const_cast<char *>("!!")), EFI_SUCCESS);
  // Writing 2 bytes at 7 fills the gap at offsets 5 and 6 with zeros: 5 + 2 + 2 = 9 bytes. The
  // explicit length is needed because the literal contains NULs.
  EXPECT_EQ(ReadHost(Root / "log.txt"), std::string("hello\0\0!!", 9));
  EXPECT_EQ(F->Flush(F), EFI_SUCCESS);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);

  // Read-only handles refuse changes.
  ASSERT_EQ(Open(u"\\log.txt", kRead, &F), EFI_SUCCESS);
  Size = 1;
  EXPECT_EQ(F->Write(F, &Size, Text), EFI_ACCESS_DENIED);
  // Flush counts as a change too, so a handle opened for reading is refused even though it has
  // nothing to write.
  EXPECT_EQ(F->Flush(F), EFI_ACCESS_DENIED);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
}

TEST_F(FileSystemTest, NamesMatchHostNamesWithoutRegardToCase) {
  WriteHost(Root / "EFI" / "Boot" / "BootX64.efi", "loader");
  Mount();
  EFI_FILE_PROTOCOL *F = nullptr;
  ASSERT_EQ(Open(u"\\efi\\BOOT\\bootx64.EFI", kRead, &F), EFI_SUCCESS);
  std::vector<uint8_t> Bytes = Info(F, &gEfiFileInfoGuid);
  EXPECT_EQ(InfoName(Bytes), u"BootX64.efi") << "the host's own spelling";
  EFI_FILE_INFO Header;
  std::memcpy(&Header, Bytes.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(Header.FileSize, 6u);
  EXPECT_EQ(Header.Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);

  // Relative names start at the directory; "." and ".." work inside the volume.
  EFI_FILE_PROTOCOL *Dir = nullptr;
  // The "." and the trailing backslash drop out, so Dir is EFI/Boot.
  ASSERT_EQ(Open(u"Efi\\.\\boot\\", kRead, &Dir), EFI_SUCCESS);
  // From EFI/Boot, ".." leads to EFI, and BOOT then matches Boot again.
  ASSERT_EQ(Open(u"..\\BOOT\\BOOTX64.EFI", kRead, &F, 0, Dir), EFI_SUCCESS);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
  ASSERT_EQ(Open(u"\\EFI", kRead, &F, 0, Dir), EFI_SUCCESS) << "a leading '\\' starts at the root";
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
  // A missing last name and a missing folder in the middle of a path give the same status.
  EXPECT_EQ(Open(u"missing.efi", kRead, &F, 0, Dir), EFI_NOT_FOUND);
  EXPECT_EQ(Open(u"\\nope\\BootX64.efi", kRead, &F), EFI_NOT_FOUND);
  EXPECT_EQ(Dir->Close(Dir), EFI_SUCCESS);

  // Creating under a different case reuses the existing folder.
  ASSERT_EQ(Open(u"\\efi\\boot\\grub.cfg", kCreate, &F), EFI_SUCCESS);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Root / "EFI" / "Boot" / "grub.cfg"));
}

TEST_F(FileSystemTest, DirectoryReadsReturnFileInfoRecordsWithSizeProbes) {
  WriteHost(Root / "b.txt", "bb");
  WriteHost(Root / "a.txt", "a");
  WriteHost(Root / "dir" / "inner.bin", "x");
  Mount();
  // The listing is sorted by name, not by creation: b.txt was written before a.txt. The root shows
  // no "." or "..", while the subdirectory read below has both.
  EXPECT_EQ(List(RootFile), (std::vector<std::u16string>{u"a.txt", u"b.txt", u"dir"}));
  EXPECT_EQ(List(RootFile), std::vector<std::u16string>()) << "stays at the end";
  ASSERT_EQ(RootFile->SetPosition(RootFile, 0), EFI_SUCCESS);
  EXPECT_EQ(List(RootFile).size(), 3u) << "position 0 restarts the listing";
  // Zero is the only position a directory accepts, and it has no byte position to report.
  EXPECT_EQ(RootFile->SetPosition(RootFile, 1), EFI_UNSUPPORTED);
  UINT64 Position;
  EXPECT_EQ(RootFile->GetPosition(RootFile, &Position), EFI_UNSUPPORTED);
  UINTN Size = 1;
  EXPECT_EQ(RootFile->Write(RootFile, &Size, const_cast<char *>("x")), EFI_UNSUPPORTED);

  EFI_FILE_PROTOCOL *Dir = nullptr;
  ASSERT_EQ(Open(u"\\DIR", kRead, &Dir), EFI_SUCCESS);
  EXPECT_EQ(List(Dir), (std::vector<std::u16string>{u".", u"..", u"inner.bin"}));
  std::vector<uint8_t> Bytes = Info(Dir, &gEfiFileInfoGuid);
  EFI_FILE_INFO Header;
  std::memcpy(&Header, Bytes.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_NE(Header.Attribute & EFI_FILE_DIRECTORY, 0u);
  // The record carries the host's spelling, although the folder was opened as DIR.
  EXPECT_EQ(InfoName(Bytes), u"dir");
  EXPECT_EQ(Dir->Close(Dir), EFI_SUCCESS);

  // A record that does not fit leaves the position alone.
  ASSERT_EQ(RootFile->SetPosition(RootFile, 0), EFI_SUCCESS);
  // Room for the fixed header but not for the name, so the record cannot be delivered even in
  // part.
  Size = SIZE_OF_EFI_FILE_INFO;
  std::vector<uint8_t> Small(Size);
  EXPECT_EQ(RootFile->Read(RootFile, &Size, Small.data()), EFI_BUFFER_TOO_SMALL);
  // sizeof(u"a.txt") counts 5 characters and the NUL at 2 bytes each, so the size asked for is the
  // header plus 12.
  EXPECT_EQ(Size, SIZE_OF_EFI_FILE_INFO + sizeof(u"a.txt"));
  EXPECT_EQ(List(RootFile).front(), u"a.txt");
}

TEST_F(FileSystemTest, VolumeInformationAndSetInfo) {
  WriteHost(Root / "data.bin", "123456");
  WriteHost(Root / "other.bin", "o");
  Mount();
  std::vector<uint8_t> Fs = Info(RootFile, &gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO FsHeader;
  std::memcpy(&FsHeader, Fs.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ(FsHeader.Size, Fs.size());
  EXPECT_FALSE(FsHeader.ReadOnly);
  EXPECT_GT(FsHeader.VolumeSize, 0u);
  // Until a label is set, the volume goes by the name of its host folder.
  EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(Fs.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)),
            u"stick");

  std::u16string Label = u"ORN USB";
  ASSERT_EQ(RootFile->SetInfo(RootFile, &gEfiFileSystemVolumeLabelInfoIdGuid,
                              (Label.size() + 1) * 2, Label.data()),
            EFI_SUCCESS);
  std::vector<uint8_t> L = Info(RootFile, &gEfiFileSystemVolumeLabelInfoIdGuid);
  EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(L.data())), Label);
  // "ORN USB" is 7 characters, so the valid call above passed 16 bytes and this one passes 14,
  // which leaves the terminator out.
  EXPECT_EQ(RootFile->SetInfo(RootFile, &gEfiFileSystemVolumeLabelInfoIdGuid, 2 * Label.size(),
                              Label.data()),
            EFI_BAD_BUFFER_SIZE)
      << "a label without its NUL";
  EFI_GUID Unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  UINTN Size = 0;
  // An unknown type is refused outright. It must not be answered as a size probe, although the
  // size is 0 and the buffer null.
  EXPECT_EQ(RootFile->GetInfo(RootFile, &Unknown, &Size, nullptr), EFI_UNSUPPORTED);

  // Rename and resize a file in one SetInfo.
  EFI_FILE_PROTOCOL *F = nullptr;
  ASSERT_EQ(Open(u"\\data.bin", kRw, &F), EFI_SUCCESS);
  // The update starts from the file's current record, so the times and attributes stay as they
  // were and only name and length differ.
  std::vector<uint8_t> Bytes = Info(F, &gEfiFileInfoGuid);
  EFI_FILE_INFO Header;
  std::memcpy(&Header, Bytes.data(), SIZE_OF_EFI_FILE_INFO);
  std::u16string NewName = u"renamed.bin";
  // The new name takes (11 + 1) * 2 = 24 bytes after the header. Header.Size has to agree with
  // this buffer, as the mismatch case further down shows.
  std::vector<uint8_t> Update(SIZE_OF_EFI_FILE_INFO + (NewName.size() + 1) * 2);
  Header.Size = Update.size();
  Header.FileSize = 3;
  std::memcpy(Update.data(), &Header, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Update.data() + SIZE_OF_EFI_FILE_INFO, NewName.c_str(), (NewName.size() + 1) * 2);
  ASSERT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Update.size(), Update.data()), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root / "data.bin"));
  EXPECT_EQ(ReadHost(Root / "renamed.bin"), "123");
  // The open handle follows the rename. The calls below go on using F under its new name.
  EXPECT_EQ(InfoName(Info(F, &gEfiFileInfoGuid)), NewName);

  // Onto another file's name (any case), or a changed directory bit: refused.
  std::memcpy(Update.data() + SIZE_OF_EFI_FILE_INFO, u"OTHER.BIN", sizeof(u"OTHER.BIN"));
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Update.size(), Update.data()), EFI_ACCESS_DENIED);
  // The file's own name is put back first, so the changed directory bit is the only reason left
  // for the refusal.
  std::memcpy(Update.data() + SIZE_OF_EFI_FILE_INFO, NewName.c_str(), (NewName.size() + 1) * 2);
  Header.Attribute |= EFI_FILE_DIRECTORY;
  std::memcpy(Update.data(), &Header, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Update.size(), Update.data()), EFI_ACCESS_DENIED);
  // The record now claims 2 bytes more than the buffer has. The directory bit is still set, so
  // this also pins that the size is checked before the attributes.
  Header.Size = Update.size() + 2;
  std::memcpy(Update.data(), &Header, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Update.size(), Update.data()), EFI_BAD_BUFFER_SIZE);
  // The refused rename must not have replaced the file whose name it asked for.
  EXPECT_EQ(ReadHost(Root / "other.bin"), "o");
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
}

TEST_F(FileSystemTest, DeleteRemovesTheHostEntryOrWarns) {
  WriteHost(Root / "gone.txt", "x");
  WriteHost(Root / "kept.txt", "x");
  WriteHost(Root / "full" / "x", "x");
  Mount();
  EFI_FILE_PROTOCOL *F = nullptr;
  ASSERT_EQ(Open(u"\\GONE.TXT", kRw, &F), EFI_SUCCESS);
  // Delete closes the handle whatever its outcome, which is why F is reused below without a Close.
  EXPECT_EQ(F->Delete(F), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root / "gone.txt"));
  ASSERT_EQ(Open(u"\\kept.txt", kRead, &F), EFI_SUCCESS);
  // A failed delete is reported as a warning, not an error, so testing for an error status alone
  // would miss it.
  EXPECT_EQ(F->Delete(F), EFI_WARN_DELETE_FAILURE) << "opened read-only";
  ASSERT_EQ(Open(u"\\full", kRw, &F), EFI_SUCCESS);
  EXPECT_EQ(F->Delete(F), EFI_WARN_DELETE_FAILURE) << "a folder that is not empty";
  EXPECT_TRUE(fs::exists(Root / "kept.txt"));
  EXPECT_TRUE(fs::exists(Root / "full" / "x"));
  // The handle is closed either way.
  EXPECT_EQ(F->Close(F), EFI_INVALID_PARAMETER);
}

// Host layout for the escape cases: a sibling folder "outside" with a secret,
// links from the volume to it, and one link that stays inside.
class FileSystemEscapeTest : public FileSystemTest {
protected:
  void SetUp() override {
    // The base SetUp has to run first, since it creates Base and Root.
    FileSystemTest::SetUp();
    WriteHost(Base / "outside" / "secret.txt", "secret");
    WriteHost(Root / "inside.txt", "inside");
    fs::create_directories(Root / "sub");
    // Relative link targets count from the folder that holds the link, so "../outside" in Root
    // means Base/outside.
    fs::create_directory_symlink("../outside", Root / "out");
    fs::create_symlink("../outside/secret.txt", Root / "outfile");
    fs::create_symlink((Base / "outside" / "secret.txt").string(), Root / "absfile");
    // The target does not exist. Opening this link for creation would make the file outside the
    // volume if the link were simply followed.
    fs::create_symlink("../outside/new.txt", Root / "dangling");
    fs::create_directory_symlink("sub", Root / "in");
    Mount();
  }
};

TEST_F(FileSystemEscapeTest, NamesNeverLeaveTheFolder) {
  struct CASE {
    const char16_t *Name;
    UINT64 Mode;
    EFI_STATUS Expected;
  };
  // Three refusals are told apart. Climbing above the root with ".." is not found: in the third
  // row, the first ".." returns from sub to the root and the second would leave it. A link leading
  // out is access denied, whether relative, absolute or dangling. A forward slash in a name is an
  // invalid parameter. The last two rows show that a link staying inside still works, for reading
  // and for creating.
  const CASE Cases[] = {
      {u"..\\outside\\secret.txt", kRead, EFI_NOT_FOUND},
      {u"\\..\\outside\\secret.txt", kRead, EFI_NOT_FOUND},
      {u"\\sub\\..\\..\\outside\\secret.txt", kRead, EFI_NOT_FOUND},
      {u"\\..", kRead, EFI_NOT_FOUND},
      {u"\\out\\secret.txt", kRead, EFI_ACCESS_DENIED},
      {u"\\OUT\\new.txt", kCreate, EFI_ACCESS_DENIED},
      {u"\\outfile", kRead, EFI_ACCESS_DENIED},
      {u"\\absfile", kRead, EFI_ACCESS_DENIED},
      {u"\\dangling", kCreate, EFI_ACCESS_DENIED},
      {u"\\sub/../../outside/secret.txt", kRead, EFI_INVALID_PARAMETER},
      {u"\\in\\..\\inside.txt", kRead, EFI_SUCCESS},
      {u"\\IN\\made.txt", kCreate, EFI_SUCCESS},
  };
  for (const CASE &C : Cases) {
    EFI_FILE_PROTOCOL *F = nullptr;
    EFI_STATUS Status = Open(C.Name, C.Mode, &F);
    EXPECT_EQ(Status, C.Expected) << Utf16ToUtf8(std::u16string(C.Name));
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(F->Close(F), EFI_SUCCESS);
    }
  }
  // Both create cases, through the folder link and through the dangling link, aim at this same
  // file.
  EXPECT_FALSE(fs::exists(Base / "outside" / "new.txt")) << "nothing created outside";
  // Created through the "in" link under a different case, so it lands in the link's target, sub.
  EXPECT_TRUE(fs::exists(Root / "sub" / "made.txt"));
  EXPECT_EQ(ReadHost(Base / "outside" / "secret.txt"), "secret");
  // Links out of the folder are not listed either.
  EXPECT_EQ(List(RootFile), (std::vector<std::u16string>{u"in", u"inside.txt", u"sub"}));
}

TEST_F(FileSystemEscapeTest, LinksOutOfTheFolderCannotBeLoaded) {
  std::vector<uint8_t> Image = MakeImageFile("shell");
  // The outside file is a loadable image here, so the failures below come from where it lies and
  // not from what it contains. The same image inside the volume is the counterpart that must load.
  WriteHost(Base / "outside" / "secret.txt", std::string(Image.begin(), Image.end()));
  WriteHost(Root / "sub" / "tool.efi", std::string(Image.begin(), Image.end()));
  auto Load = [&](const std::u16string &Name, EFI_HANDLE *Handle) {
    std::vector<uint8_t> Path = StickPath();
    // Cuts off the 4-byte end node so the file node can follow the stick's own node. A new end
    // node then closes the path.
    Path.resize(Path.size() - 4);
    std::vector<uint8_t> Node = FilePathNode(Name);
    Path.insert(Path.end(), Node.begin(), Node.end());
    std::vector<uint8_t> End = DevicePathEnd();
    Path.insert(Path.end(), End.begin(), End.end());
    // With no source buffer given, LoadImage has to fetch the bytes itself by way of the device
    // path.
    return Bs->LoadImage(FALSE, Volume, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                         nullptr, 0, Handle);
  };
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Load(u"\\in\\tool.efi", &Handle), EFI_SUCCESS) << "a link that stays inside";
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  EXPECT_NE(Load(u"\\outfile", &Handle), EFI_SUCCESS);
  EXPECT_NE(Load(u"\\out\\secret.txt", &Handle), EFI_SUCCESS);
  EXPECT_NE(Load(u"\\..\\outside\\secret.txt", &Handle), EFI_SUCCESS);
}

TEST_F(FileSystemTest, BadInputGetsTheSpecificationStatus) {
  WriteHost(Root / "f.txt", "f");
  Mount();
  EFI_FILE_PROTOCOL *F = nullptr;
  // A writable array, because Open takes a non-const name. The calls below also pass it as a plain
  // data buffer.
  CHAR16 Name[] = u"f.txt";
  EXPECT_EQ(RootFile->Open(RootFile, nullptr, Name, kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RootFile->Open(RootFile, &F, nullptr, kRead, 0), EFI_INVALID_PARAMETER);
  // Covers no mode at all, write without read, create without write, create alone, and an
  // undefined bit added to a valid mode. The file exists, so only the mode can cause the refusal.
  const UINT64 BadModes[] = {0, EFI_FILE_MODE_WRITE, EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE,
                             EFI_FILE_MODE_CREATE, kRw | 0x4};
  for (UINT64 Mode : BadModes) {
    EXPECT_EQ(Open(u"f.txt", Mode, &F), EFI_INVALID_PARAMETER) << std::hex << Mode;
  }
  EXPECT_EQ(Open(u"new.txt", kCreate, &F, 0x40), EFI_INVALID_PARAMETER) << "unknown attribute";
  EXPECT_EQ(Open(u"a:b", kCreate, &F), EFI_INVALID_PARAMETER) << "not a FAT name";
  // The refused attribute has to be noticed before the file is created.
  EXPECT_FALSE(fs::exists(Root / "new.txt"));

  ASSERT_EQ(Open(u"f.txt", kRw, &F), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *G = nullptr;
  EXPECT_EQ(Open(u"f.txt", kRead, &G, 0, F), EFI_INVALID_PARAMETER) << "relative to a file";
  EXPECT_EQ(F->Read(F, nullptr, Name), EFI_INVALID_PARAMETER);
  UINTN Size = 1;
  EXPECT_EQ(F->Read(F, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Write(F, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->GetPosition(F, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->GetInfo(F, nullptr, &Size, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->GetInfo(F, &gEfiFileInfoGuid, nullptr, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, 8, nullptr), EFI_INVALID_PARAMETER);
  // 8 bytes cannot hold even the fixed part of a file information record.
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, 8, Name), EFI_BAD_BUFFER_SIZE);
  ASSERT_EQ(F->Close(F), EFI_SUCCESS);

  // Every member of a closed file.
  UINT64 Position;
  // These calls go through F after it was closed, so a closed file object must stay readable,
  // function pointers included, and must know that it is closed.
  EXPECT_EQ(F->Close(F), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Open(F, &G, Name, kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Delete(F), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Read(F, &Size, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Write(F, &Size, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->GetPosition(F, &Position), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->SetPosition(F, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->GetInfo(F, &gEfiFileInfoGuid, &Size, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Size, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F->Flush(F), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadHost(Root / "f.txt"), "f");

  EXPECT_EQ(InstallHostFileSystem((Base / "nothing").string(), StickPath(), false, &Volume),
            EFI_NOT_FOUND);
  // Two bytes are shorter than a device path node header, which takes 4.
  EXPECT_EQ(InstallHostFileSystem(Root.string(), {1, 2}, false, &Volume), EFI_INVALID_PARAMETER);
}

TEST_F(FileSystemTest, ReadOnlyVolumeRefusesEveryChange) {
  WriteHost(Root / "f.txt", "f");
  Mount(true);
  EFI_FILE_PROTOCOL *F = nullptr;
  // Asking for write access is enough to be refused, before any change is tried.
  EXPECT_EQ(Open(u"f.txt", kRw, &F), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(u"new.txt", kCreate, &F), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Open(u"F.TXT", kRead, &F), EFI_SUCCESS);
  char Buffer[4];
  UINTN Size = sizeof(Buffer);
  ASSERT_EQ(F->Read(F, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, Size), "f");
  Size = 1;
  // F was opened for reading only, yet the status is write protected and not access denied as on a
  // writable volume. The state of the volume is reported ahead of the mode of the handle.
  EXPECT_EQ(F->Write(F, &Size, Buffer), EFI_WRITE_PROTECTED);
  EXPECT_EQ(F->Flush(F), EFI_WRITE_PROTECTED);
  std::vector<uint8_t> Bytes = Info(F, &gEfiFileInfoGuid);
  // Even a record that changes nothing is refused.
  EXPECT_EQ(F->SetInfo(F, &gEfiFileInfoGuid, Bytes.size(), Bytes.data()), EFI_WRITE_PROTECTED);
  std::u16string Label = u"X";
  // 4 bytes are "X" and its NUL, a well-formed label, so the size cannot be what is refused.
  EXPECT_EQ(F->SetInfo(F, &gEfiFileSystemVolumeLabelInfoIdGuid, 4, Label.data()),
            EFI_WRITE_PROTECTED);
  // Volume information can be asked of an ordinary file handle, not just of the root.
  std::vector<uint8_t> Fs = Info(F, &gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO FsHeader;
  std::memcpy(&FsHeader, Fs.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_TRUE(FsHeader.ReadOnly);
  EXPECT_EQ(F->Delete(F), EFI_WARN_DELETE_FAILURE);
  EXPECT_EQ(ReadHost(Root / "f.txt"), "f");
  EXPECT_FALSE(fs::exists(Root / "new.txt"));
}

TEST_F(FileSystemTest, LoadImageFindsTheStickFileThroughTheResolver) {
  std::vector<uint8_t> Image = MakeImageFile("os-loader");
  WriteHost(Root / "EFI" / "BOOT" / "BOOTX64.EFI", std::string(Image.begin(), Image.end()));
  Mount();
  std::vector<uint8_t> Prefix = StickPath();
  Prefix.resize(Prefix.size() - 4);
  // Each piece becomes a file path node of its own, which lets a test spread one file name over
  // several nodes.
  auto Load = [&](std::initializer_list<std::u16string> Pieces, EFI_HANDLE *Handle) {
    std::vector<uint8_t> Path = Prefix;
    for (const std::u16string &P : Pieces) {
      std::vector<uint8_t> Node = FilePathNode(P);
      Path.insert(Path.end(), Node.begin(), Node.end());
    }
    std::vector<uint8_t> End = DevicePathEnd();
    Path.insert(Path.end(), End.begin(), End.end());
    return Bs->LoadImage(FALSE, Volume, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                         nullptr, 0, Handle);
  };
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Load({u"\\efi\\boot\\bootx64.efi"}, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  // The second piece has no leading backslash. The nodes have to be joined with a separator to
  // give \EFI\BOOT\BOOTX64.EFI.
  ASSERT_EQ(Load({u"\\EFI", u"BOOT\\BOOTX64.EFI"}, &Handle), EFI_SUCCESS) << "split file nodes";
  EXPECT_EQ(Bs->UnloadImage(Handle), EFI_SUCCESS);
  EXPECT_NE(Load({u"\\EFI\\BOOT\\missing.efi"}, &Handle), EFI_SUCCESS);
  EXPECT_NE(Load({u"\\EFI\\BOOT"}, &Handle), EFI_SUCCESS) << "a folder is no image";
}

class DefaultBoardStickTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // The runtime is started on top of the base fixture, and TearDown undoes the two in reverse
    // order.
    ASSERT_EQ(RuntimeInit(), EFI_SUCCESS);
  }
  void TearDown() override {
    RuntimeShutdown();
    SimTest::TearDown();
  }

  /// The handle whose device path is the stick's, with Simple File System.
  EFI_HANDLE FindStick() {
    std::vector<uint8_t> Want = DefaultUsbPath();
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    EFI_HANDLE Found = nullptr;
    if (Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                               &Handles) != EFI_SUCCESS) {
      return nullptr;
    }
    // The default board may publish more than one file system, so the device path decides. The
    // loop runs to the end, and the last match would win.
    for (UINTN I = 0; I < Count; I++) {
      VOID *Path = nullptr;
      if (Bs->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Path) == EFI_SUCCESS &&
          std::memcmp(Path, Want.data(), Want.size()) == 0) {
        Found = Handles[I];
      }
    }
    // LocateHandleBuffer allocates the array from pool and the caller has to free it. When the
    // call fails, the early return has nothing to free.
    Bs->FreePool(Handles);
    return Found;
  }
};

TEST_F(DefaultBoardStickTest, TheBoardHasAnEmptyUsbStick) {
  ASSERT_EQ(SetUpDefaultBoard(BoardOptions()), EFI_SUCCESS);
  // The path is a temporary vector that lives until the end of this statement, so its pointer may
  // be used inside the call but not kept.
  std::string Text =
      DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(DefaultUsbPath().data()));
  EXPECT_NE(Text.find("Pci(0x10,0x0)/USB(0x1,0x0)"), std::string::npos) << Text;
  EFI_HANDLE Stick = FindStick();
  ASSERT_NE(Stick, nullptr);
  EXPECT_TRUE(fs::is_directory(BoardUsbFolder()));
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Sfs = nullptr;
  ASSERT_EQ(
      Bs->HandleProtocol(Stick, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Sfs)),
      EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Sfs->OpenVolume(Sfs, &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *F = nullptr;
  EXPECT_EQ(Root->Open(Root, &F, const_cast<CHAR16 *>(u"\\EFI\\BOOT\\BOOTX64.EFI"), kRead, 0),
            EFI_NOT_FOUND)
      << "the removable-media loader is not there by default";
  EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
}

TEST_F(DefaultBoardStickTest, AGivenFolderIsTheStick) {
  fs::path Folder = fs::temp_directory_path() / ("orn-usb-given-" + std::to_string(getpid()));
  // This folder lies outside any fixture folder, so the test clears leftovers itself here and
  // removes the folder at the end.
  fs::remove_all(Folder);
  WriteHost(Folder / "tool.efi", "x");
  BoardOptions Options;
  Options.UsbFolder = Folder.string();
  ASSERT_EQ(SetUpDefaultBoard(Options), EFI_SUCCESS);
  // The board has to use the given folder in place, not a copy or a folder of its own.
  EXPECT_EQ(fs::path(BoardUsbFolder()), Folder);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Sfs = nullptr;
  EFI_HANDLE Stick = FindStick();
  ASSERT_NE(Stick, nullptr);
  ASSERT_EQ(
      Bs->HandleProtocol(Stick, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Sfs)),
      EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Sfs->OpenVolume(Sfs, &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *F = nullptr;
  // The file is found under another case, so the board's stick matches names just as a directly
  // mounted folder does.
  ASSERT_EQ(Root->Open(Root, &F, const_cast<CHAR16 *>(u"TOOL.EFI"), kRead, 0), EFI_SUCCESS);
  EXPECT_EQ(F->Close(F), EFI_SUCCESS);
  EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
  fs::remove_all(Folder);
}

} // namespace
} // namespace sim
