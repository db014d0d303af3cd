// Simple File System over a host folder. Every open file keeps a host file
// descriptor, so reads and writes go straight to the host file; names are
// resolved component by component against the host directory listings (ASCII
// case folded, as FAT does), ".." is applied to the UEFI name before the host
// sees it, and every host path is resolved to its real path and checked to
// stay inside the volume's folder before anything is listed or opened.
#include "sim/storage/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>

#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

// Longest UEFI name accepted (in characters); names are NUL-terminated by contract.
constexpr size_t kMaxNameChars = 4096;
// Counted in UTF-16 units, before the name is converted to UTF-8; long names on FAT have the same
// limit.
constexpr size_t kMaxComponentChars = 255;
// Closed handles are kept this long so a stale pointer finds a closed record
// instead of a reused address.
constexpr size_t kClosedKept = 4096;

// One installed folder. The handle holds the addresses of Protocol and of the bytes of Path, so
// neither may move or change while installed. Open and closed records share ownership, which keeps
// the volume valid for them after it leaves mVolumes.
struct VOLUME {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol{};
  std::string Root; // the folder's real path
  std::vector<uint8_t> Path;
  bool ReadOnly = false;
  // Starts as the folder's last path component. FileSetInfo changes it in memory and leaves the
  // host folder's name alone.
  std::u16string Label;
  EFI_HANDLE Handle = nullptr;
};
using VolumePtr = std::shared_ptr<VOLUME>;

// The state behind one open handle. Names locates the entry for operations by path, such as delete
// and rename, while Fd serves reads, writes and queries. Position is a byte offset for a file but
// an index into Listing for a directory.
struct FILE_RECORD {
  EFI_FILE_PROTOCOL Protocol{};
  VolumePtr Volume;
  std::vector<std::string> Names; // host names from the root; empty: the root
  bool Directory = false;
  bool Writable = false;
  int Fd = -1;
  uint64_t Position = 0;
  bool Listed = false;
  std::vector<std::string> Listing; // directory entries, read from Position
};

std::vector<VolumePtr> mVolumes;
// Keyed by the address callers hold, so a pointer is looked up before it is dereferenced and an
// unknown one simply isn't found.
std::map<const EFI_FILE_PROTOCOL *, std::unique_ptr<FILE_RECORD>> mFiles;
std::deque<std::unique_ptr<FILE_RECORD>> mClosed;

FILE_RECORD *FindFile(const EFI_FILE_PROTOCOL *This) {
  auto It = mFiles.find(This);
  return It == mFiles.end() ? nullptr : It->second.get();
}

// Compares the interface as well as the status, since the handle may carry a Simple File System
// that is not this volume's.
bool StillInstalled(const VOLUME &V) {
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      BootServices()->HandleProtocol(V.Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface);
  return Status == EFI_SUCCESS && Interface == &V.Protocol;
}

std::string HostPath(const VOLUME &V, const std::vector<std::string> &Names) {
  std::string Path = V.Root;
  for (const std::string &N : Names) {
    Path += "/" + N;
  }
  return Path;
}

/// The real path of Path when it exists and lies inside the volume's folder.
bool RealInside(const VOLUME &V, const std::string &Path, std::string *Real) {
  // realpath follows every link and fails when the path doesn't exist, so a dangling link counts
  // as not inside.
  char *Resolved = realpath(Path.c_str(), nullptr);
  if (Resolved == nullptr) {
    return false;
  }
  std::string R = Resolved;
  free(Resolved);
  // The slash is part of the comparison: with the root /srv/vol, /srv/vol/a passes and /srv/vol2/a
  // does not. The root itself is allowed by the first test.
  if (R != V.Root && R.compare(0, V.Root.size() + 1, V.Root + "/") != 0) {
    return false;
  }
  *Real = R;
  return true;
}

// Folds ASCII letters alone; accented letters must match exactly.
char16_t Fold(char16_t C) {
  return (C >= u'a' && C <= u'z') ? (char16_t)(C - u'a' + u'A') : C;
}

bool SameName(const std::u16string &A, const std::u16string &B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (size_t I = 0; I < A.size(); I++) {
    if (Fold(A[I]) != Fold(B[I])) {
      return false;
    }
  }
  return true;
}

/// The entries of a host folder, sorted, without "." and "..".
bool ListHost(const std::string &Dir, std::vector<std::string> *Names) {
  DIR *D = opendir(Dir.c_str());
  if (D == nullptr) {
    return false;
  }
  Names->clear();
  while (dirent *E = readdir(D)) {
    if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) {
      Names->push_back(E->d_name);
    }
  }
  closedir(D);
  // readdir gives no set order. Sorting makes listings repeatable and fixes which entry wins when
  // several differ only in case.
  std::sort(Names->begin(), Names->end());
  return true;
}

// Besides the characters FAT forbids, this keeps out "/", which the host would take as a
// separator, so a component can't turn into two host folders.
bool ValidComponent(const std::u16string &C) {
  if (C.empty() || C.size() > kMaxComponentChars) {
    return false;
  }
  for (char16_t Ch : C) {
    if (Ch < 0x20 || std::u16string_view(u"\"*/:<>?|").find(Ch) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

struct RESOLVED {
  std::vector<std::string> Names;
  bool Exists = false;
  std::string Real; // the real path when it exists; the parent's when not
};

/// Walks Name from Base (or from the root for a leading '\'). Only the last
/// component may be missing (Exists false then, for creation).
EFI_STATUS Resolve(const VOLUME &V, const std::vector<std::string> &Base, const CHAR16 *Name,
                   RESOLVED *Out) {
  std::u16string Text;
  // Scans for the NUL with a bound, so a name with no terminator in its first 4096 characters is
  // refused instead of read without end.
  for (size_t I = 0;; I++) {
    if (I >= kMaxNameChars) {
      return EFI_INVALID_PARAMETER;
    }
    if (Name[I] == 0) {
      break;
    }
    Text += Name[I];
  }
  std::vector<std::u16string> Parts;
  for (size_t Start = 0; Start <= Text.size();) {
    size_t End = Text.find(u'\\', Start);
    if (End == std::u16string::npos) {
      End = Text.size();
    }
    // Empty pieces are skipped, so a leading, doubled or trailing separator adds no component:
    // "\EFI\\BOOT\" gives EFI and BOOT.
    if (End > Start) {
      Parts.push_back(Text.substr(Start, End - Start));
    }
    Start = End + 1;
  }
  // All components are checked before the walk starts, so a bad name fails the same way whether or
  // not its folders exist. The dot names are let through for the walk to handle.
  for (const std::u16string &P : Parts) {
    if (P != u"." && P != u".." && !ValidComponent(P)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Out->Names = (!Text.empty() && Text[0] == u'\\') ? std::vector<std::string>() : Base;
  Out->Exists = true;
  std::string Real;
  if (!RealInside(V, HostPath(V, Out->Names), &Real)) {
    return EFI_NOT_FOUND;
  }
  for (size_t I = 0; I < Parts.size(); I++) {
    const std::u16string &P = Parts[I];
    if (P == u".") {
      continue;
    }
    // Applied to the UEFI names, not to the host path. After entering a link to another folder,
    // ".." therefore returns to the folder that holds the link, not to the parent of its target.
    if (P == u"..") {
      if (Out->Names.empty()) {
        return EFI_NOT_FOUND; // nothing above the root
      }
      Out->Names.pop_back();
      if (!RealInside(V, HostPath(V, Out->Names), &Real)) {
        return EFI_ACCESS_DENIED;
      }
      continue;
    }
    struct stat St;
    // Real is where the walk stands. It must be a folder before a component can be looked up in
    // it, so "file.txt\x" ends as not found.
    if (stat(Real.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) {
      return EFI_NOT_FOUND;
    }
    std::vector<std::string> Entries;
    if (!ListHost(Real, &Entries)) {
      return EFI_DEVICE_ERROR;
    }
    std::string Exact = Utf16ToUtf8(P);
    std::string Found;
    // An exact match goes first because the host may hold names that differ only in case. With
    // "BOOT" and "boot" present, "boot" opens the second, while "Boot" falls to the loop and gets
    // "BOOT", which sorts first.
    if (std::find(Entries.begin(), Entries.end(), Exact) != Entries.end()) {
      Found = Exact;
    } else {
      for (const std::string &E : Entries) {
        if (SameName(Utf8ToUtf16(E), P)) {
          Found = E;
          break;
        }
      }
    }
    if (Found.empty()) {
      // A missing component in the middle is an error. A missing last one is a result: Names gets
      // the caller's spelling, and Real stays at the parent so that CreateHost can append the
      // name.
      if (I + 1 != Parts.size()) {
        return EFI_NOT_FOUND;
      }
      Out->Names.push_back(Exact);
      Out->Exists = false;
      Out->Real = Real; // the parent, checked above
      return EFI_SUCCESS;
    }
    Out->Names.push_back(Found);
    // Checked after every step, before the next round lists the folder, so a link leading outside
    // is caught before anything behind it is looked at.
    if (!RealInside(V, HostPath(V, Out->Names), &Real)) {
      return EFI_ACCESS_DENIED; // a link out of the folder, or a dangling one
    }
  }
  Out->Real = Real;
  return EFI_SUCCESS;
}

// Turns host errors into the nearest UEFI status. A full disk, a file too large and a spent quota
// all become EFI_VOLUME_FULL; anything not listed becomes EFI_DEVICE_ERROR.
EFI_STATUS StatusOfErrno(int Error) {
  switch (Error) {
  case EACCES:
  case EPERM:
  case EISDIR:
  case EEXIST:
  case ENOTEMPTY:
    return EFI_ACCESS_DENIED;
  case ENOSPC:
  case EFBIG:
  case EDQUOT:
    return EFI_VOLUME_FULL;
  case EROFS:
    return EFI_WRITE_PROTECTED;
  case ENOENT:
    return EFI_NOT_FOUND;
  default:
    return EFI_DEVICE_ERROR;
  }
}

EFI_TIME TimeOf(const struct timespec &T) {
  EFI_TIME Time{};
  struct tm Tm;
  time_t Seconds = T.tv_sec;
  // Host times are broken down as UTC, and TimeToHost reads the fields back as UTC. If the
  // conversion fails, the date fields stay zero.
  if (gmtime_r(&Seconds, &Tm) != nullptr) {
    Time.Year = (UINT16)(Tm.tm_year + 1900);
    Time.Month = (UINT8)(Tm.tm_mon + 1);
    Time.Day = (UINT8)Tm.tm_mday;
    Time.Hour = (UINT8)Tm.tm_hour;
    Time.Minute = (UINT8)Tm.tm_min;
    Time.Second = (UINT8)Tm.tm_sec;
    Time.Nanosecond = (UINT32)T.tv_nsec;
  }
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Time;
}

bool TimeToHost(const EFI_TIME &Time, struct timespec *T) {
  // An all-zero time fails here on its year. SetFileInfo relies on this and on T being left
  // untouched, since zero in a file info means that the time is to stay as it is.
  if (Time.Year < 1900 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 || Time.Day > 31 ||
      Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 || Time.Nanosecond > 999999999) {
    return false;
  }
  struct tm Tm {};
  Tm.tm_year = Time.Year - 1900;
  Tm.tm_mon = Time.Month - 1;
  Tm.tm_mday = Time.Day;
  Tm.tm_hour = Time.Hour;
  Tm.tm_min = Time.Minute;
  Tm.tm_sec = Time.Second;
  T->tv_sec = timegm(&Tm);
  T->tv_nsec = Time.Nanosecond;
  return true;
}

// Builds the variable-size record: the fixed part, then the name. The buffer starts zeroed and has
// room for one more character, which supplies the NUL; the name "ab" adds 6 bytes.
std::vector<uint8_t> FileInfoBytes(const struct stat &St, const std::u16string &Name) {
  std::vector<uint8_t> Bytes(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16), 0);
  EFI_FILE_INFO Info{};
  Info.Size = Bytes.size();
  bool Dir = S_ISDIR(St.st_mode);
  Info.FileSize = Dir ? 0 : (UINT64)St.st_size;
  // Rounded up to 4096-byte units: 4097 bytes report 8192, and an empty file reports 0.
  Info.PhysicalSize = Dir ? 0 : ((UINT64)St.st_size + 4095) / 4096 * 4096;
  Info.CreateTime = TimeOf(St.st_ctim);
  Info.LastAccessTime = TimeOf(St.st_atim);
  Info.ModificationTime = TimeOf(St.st_mtim);
  Info.Attribute = Dir ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  if ((St.st_mode & S_IWUSR) == 0) {
    Info.Attribute |= EFI_FILE_READ_ONLY;
  }
  std::memcpy(Bytes.data(), &Info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Bytes.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * sizeof(CHAR16));
  return Bytes;
}

std::u16string RecordName(const FILE_RECORD &F) {
  return F.Names.empty() ? std::u16string() : Utf8ToUtf16(F.Names.back());
}

/// Copies Bytes out with the size probe every variable-size read has.
EFI_STATUS Deliver(const std::vector<uint8_t> &Bytes, UINTN *BufferSize, VOID *Buffer) {
  // The size is compared before Buffer is looked at, so a probe with size 0 and a null buffer
  // learns the size needed. A null buffer with a sufficient size is an error.
  if (*BufferSize < Bytes.size()) {
    *BufferSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  *BufferSize = Bytes.size();
  return EFI_SUCCESS;
}

/// The label of a SetInfo buffer: NUL-terminated inside Size bytes.
bool LabelFrom(const uint8_t *Data, size_t Size, std::u16string *Label) {
  Label->clear();
  // Steps over whole characters, so an odd last byte is ignored: 5 bytes hold at most 2. They are
  // copied out because Data may be unaligned. Without a NUL the result is false, but Label still
  // holds what was read, which ResolveHostFile makes use of.
  for (size_t I = 0; I + 1 < Size; I += 2) {
    char16_t C;
    std::memcpy(&C, Data + I, sizeof(C));
    if (C == 0) {
      return true;
    }
    *Label += C;
  }
  return false;
}

void InitFileProtocol(EFI_FILE_PROTOCOL *P);

// Takes over Fd, which from here on belongs to the record and is closed by Retire or
// DropStaleVolumes.
EFI_STATUS NewRecord(const VolumePtr &V, std::vector<std::string> Names, bool Directory,
                     bool Writable, int Fd, EFI_FILE_PROTOCOL **NewHandle) {
  auto R = std::make_unique<FILE_RECORD>();
  InitFileProtocol(&R->Protocol);
  R->Volume = V;
  R->Names = std::move(Names);
  R->Directory = Directory;
  R->Writable = Writable;
  R->Fd = Fd;
  *NewHandle = &R->Protocol;
  // std::move is just a cast, so the key is computed while R still points at the record; the
  // assignment then empties R.
  mFiles[&R->Protocol] = std::move(R);
  return EFI_SUCCESS;
}

// Takes a record out of use without freeing it. The descriptor is closed at once, but the memory
// waits in mClosed, so a second close through the old pointer reaches a live function table and is
// answered with EFI_INVALID_PARAMETER. Past 4096 records the oldest is freed.
void Retire(FILE_RECORD *F) {
  auto It = mFiles.find(&F->Protocol);
  if (F->Fd >= 0) {
    close(F->Fd);
    F->Fd = -1;
  }
  mClosed.push_back(std::move(It->second));
  mFiles.erase(It);
  if (mClosed.size() > kClosedKept) {
    mClosed.pop_front();
  }
}

/// Opens an existing host entry that Resolve found.
EFI_STATUS OpenHost(const VolumePtr &V, const RESOLVED &R, bool Write,
                    EFI_FILE_PROTOCOL **NewHandle) {
  struct stat St;
  if (stat(R.Real.c_str(), &St) != 0) {
    return EFI_NOT_FOUND;
  }
  bool Dir = S_ISDIR(St.st_mode);
  if (!Dir && !S_ISREG(St.st_mode)) {
    return EFI_ACCESS_DENIED; // devices, pipes and sockets are no files of a volume
  }
  // Tests the owner's write bit itself, because a privileged host user could open the file for
  // writing regardless of it.
  if (!Dir && Write && (St.st_mode & S_IWUSR) == 0) {
    return EFI_ACCESS_DENIED;
  }
  // R.Real has its links resolved already, so O_NOFOLLOW refuses a link put in its place since
  // then, and O_NONBLOCK keeps a pipe put there from stalling the open.
  int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // A host directory can't be opened for writing, so a directory gets a read-only descriptor and
  // the write permission lives on in the record's Writable.
  Flags |= Dir ? (O_RDONLY | O_DIRECTORY) : (Write ? O_RDWR : O_RDONLY);
  int Fd = open(R.Real.c_str(), Flags);
  if (Fd < 0) {
    return StatusOfErrno(errno);
  }
  return NewRecord(V, R.Names, Dir, Write, Fd, NewHandle);
}

EFI_STATUS CreateHost(const VolumePtr &V, const RESOLVED &R, UINT64 Attributes,
                      EFI_FILE_PROTOCOL **NewHandle) {
  // For a missing entry R.Real is the parent's real path, so the new name is joined to it here.
  std::string Path = R.Real + "/" + R.Names.back();
  int Fd;
  bool Dir = (Attributes & EFI_FILE_DIRECTORY) != 0;
  if (Dir) {
    if (mkdir(Path.c_str(), 0755) != 0) {
      return StatusOfErrno(errno);
    }
    Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    // The mode governs later opens, not this one: a file created read-only can still be written
    // through the handle returned here. O_EXCL makes the open fail if the name has appeared since
    // Resolve looked.
    mode_t Mode = (Attributes & EFI_FILE_READ_ONLY) ? 0444 : 0644;
    Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
  }
  if (Fd < 0) {
    return StatusOfErrno(errno);
  }
  return NewRecord(V, R.Names, Dir, true, Fd, NewHandle);
}

// ---- EFI_FILE_PROTOCOL ----------------------------------------------------------

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 Rw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  // Three modes are valid: read, read with write, and read with write and create. Write alone, or
  // create without write, is refused.
  if ((OpenMode != EFI_FILE_MODE_READ && OpenMode != Rw &&
       OpenMode != (Rw | EFI_FILE_MODE_CREATE)) ||
      (Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool Write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  if (Write && F->Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!F->Directory && FileName[0] != u'\\') {
    return EFI_INVALID_PARAMETER; // a relative name needs a directory to start from
  }
  RESOLVED R;
  EFI_STATUS Status = Resolve(*F->Volume, F->Names, FileName, &R);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Create mode on an existing entry just opens it: nothing is truncated, and Attributes has no
  // effect beyond the check above.
  if (R.Exists) {
    return OpenHost(F->Volume, R, Write, NewHandle);
  }
  if ((OpenMode & EFI_FILE_MODE_CREATE) == 0) {
    return EFI_NOT_FOUND;
  }
  return CreateHost(F->Volume, R, Attributes, NewHandle);
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Retire(F);
  return EFI_SUCCESS;
}

// The handle is closed whatever happens, as UEFI requires, so failure is a warning and the caller
// must not use This again. The root and entries opened without write access are left in place.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Deleted = false;
  if (!F->Volume->ReadOnly && F->Writable && !F->Names.empty()) {
    // Uses the path by names, not the real path, so deleting a link to a file removes the link and
    // leaves its target.
    std::string Path = HostPath(*F->Volume, F->Names);
    Deleted = (F->Directory ? rmdir(Path.c_str()) : unlink(Path.c_str())) == 0;
  }
  Retire(F);
  return Deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS LoadListing(FILE_RECORD *F) {
  std::string Dir = HostPath(*F->Volume, F->Names);
  std::vector<std::string> Entries;
  if (!ListHost(Dir, &Entries)) {
    return EFI_DEVICE_ERROR;
  }
  F->Listing.clear();
  if (!F->Names.empty()) {
    F->Listing = {".", ".."}; // as FAT keeps them in every folder but the root
  }
  for (const std::string &E : Entries) {
    std::string Real;
    // Entries that lead outside the folder or nowhere are left out, so the listing doesn't offer
    // names that Resolve would refuse.
    if (RealInside(*F->Volume, Dir + "/" + E, &Real)) {
      F->Listing.push_back(E);
    }
  }
  F->Listed = true;
  return EFI_SUCCESS;
}

// Returns one entry a call from a listing taken at the first read, so files added or removed
// meanwhile don't shift Position.
EFI_STATUS ReadDirectory(FILE_RECORD *F, UINTN *BufferSize, VOID *Buffer) {
  if (!F->Listed) {
    EFI_STATUS Status = LoadListing(F);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The end of a directory is reported as success with a size of 0.
  if (F->Position >= F->Listing.size()) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  const std::string &Name = F->Listing[F->Position];
  std::vector<std::string> Names = F->Names;
  // The dot entries are mapped to names before stat: in \EFI\BOOT, ".." describes \EFI but is
  // still delivered under the name "..".
  if (Name == "..") {
    Names.pop_back();
  } else if (Name != ".") {
    Names.push_back(Name);
  }
  struct stat St;
  if (stat(HostPath(*F->Volume, Names).c_str(), &St) != 0) {
    return EFI_DEVICE_ERROR; // gone since the listing was taken
  }
  EFI_STATUS Status = Deliver(FileInfoBytes(St, Utf8ToUtf16(Name)), BufferSize, Buffer);
  // Position moves on just for an entry that was delivered. After EFI_BUFFER_TOO_SMALL the caller
  // can retry with a larger buffer and get the same entry.
  if (Status == EFI_SUCCESS) {
    F->Position++;
  }
  return Status;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (F->Directory) {
    return ReadDirectory(F, BufferSize, Buffer);
  }
  if (Buffer == nullptr && *BufferSize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  struct stat St;
  if (fstat(F->Fd, &St) != 0) {
    return EFI_DEVICE_ERROR;
  }
  uint64_t Size = (uint64_t)St.st_size;
  // Standing past the end is an error, while standing exactly at it reads 0 bytes with success.
  if (F->Position > Size) {
    return EFI_DEVICE_ERROR;
  }
  // The size is asked for anew on each call. In a 10-byte file at position 8, a request for 5
  // becomes 2.
  size_t Want = (size_t)std::min<uint64_t>(*BufferSize, Size - F->Position);
  size_t Done = 0;
  while (Done < Want) {
    // pread may return less than asked, hence the loop. It takes an explicit offset and leaves the
    // descriptor's own alone, so Position is the one place the file position is kept.
    ssize_t N = pread(F->Fd, static_cast<uint8_t *>(Buffer) + Done, Want - Done,
                      (off_t)(F->Position + Done));
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N < 0) {
      return EFI_DEVICE_ERROR;
    }
    if (N == 0) {
      break; // shrunk by someone else meanwhile
    }
    Done += (size_t)N;
  }
  F->Position += Done;
  *BufferSize = Done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (F->Directory) {
    return EFI_UNSUPPORTED;
  }
  if (F->Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!F->Writable) {
    return EFI_ACCESS_DENIED;
  }
  // pwrite takes a signed offset, so the end of the write must fit in one: at INT64_MAX - 10,
  // writing 20 bytes is refused before any is written.
  if (F->Position > (uint64_t)INT64_MAX - *BufferSize) {
    *BufferSize = 0;
    return EFI_VOLUME_FULL;
  }
  size_t Done = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  while (Done < *BufferSize) {
    ssize_t N = pwrite(F->Fd, static_cast<const uint8_t *>(Buffer) + Done, *BufferSize - Done,
                       (off_t)(F->Position + Done));
    if (N < 0 && errno == EINTR) {
      continue;
    }
    // A write that makes no progress counts as a full volume; trying again could loop forever.
    if (N <= 0) {
      Status = N < 0 ? StatusOfErrno(errno) : EFI_VOLUME_FULL;
      break;
    }
    Done += (size_t)N;
  }
  // Reached after an error too. Bytes written before it are counted in both Position and
  // *BufferSize, so the caller sees how far the write got.
  F->Position += Done;
  *BufferSize = Done;
  return Status;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (F->Directory) {
    return EFI_UNSUPPORTED;
  }
  *Position = F->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A directory can only be rewound, as its position is an index private to ReadDirectory.
  if (F->Directory) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    F->Position = 0;
    F->Listed = false; // the next read starts a fresh listing
    return EFI_SUCCESS;
  }
  // UINT64_MAX is the UEFI request for the end of the file. Other values are stored unchecked:
  // beyond the end, a read fails and a write makes the host fill the gap with zeros.
  if (Position == UINT64_MAX) {
    struct stat St;
    if (fstat(F->Fd, &St) != 0) {
      return EFI_DEVICE_ERROR;
    }
    Position = (UINT64)St.st_size;
  }
  F->Position = Position;
  return EFI_SUCCESS;
}

std::vector<uint8_t> FileSystemInfoBytes(const VOLUME &V) {
  std::vector<uint8_t> Bytes(SIZE_OF_EFI_FILE_SYSTEM_INFO + (V.Label.size() + 1) * sizeof(CHAR16),
                             0);
  EFI_FILE_SYSTEM_INFO Info{};
  Info.Size = Bytes.size();
  Info.ReadOnly = V.ReadOnly;
  struct statvfs Fs;
  // If the host query fails, the sizes stay zero and the label and read-only flag are still
  // delivered.
  if (statvfs(V.Root.c_str(), &Fs) == 0) {
    Info.VolumeSize = (UINT64)Fs.f_blocks * Fs.f_frsize;
    // f_bavail counts the blocks open to ordinary users, which may be fewer than all the free
    // ones.
    Info.FreeSpace = (UINT64)Fs.f_bavail * Fs.f_frsize;
    Info.BlockSize = (UINT32)Fs.f_frsize;
  }
  std::memcpy(Bytes.data(), &Info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  std::memcpy(Bytes.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, V.Label.data(),
              V.Label.size() * sizeof(CHAR16));
  return Bytes;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize,
                              VOID *Buffer) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Bytes;
  if (CompareGuid(InformationType, &gEfiFileInfoGuid)) {
    struct stat St;
    // Asks the descriptor rather than the path, so the answer is about the entry that was opened
    // even if its name has changed on the host.
    if (fstat(F->Fd, &St) != 0) {
      return EFI_DEVICE_ERROR;
    }
    Bytes = FileInfoBytes(St, RecordName(*F));
  } else if (CompareGuid(InformationType, &gEfiFileSystemInfoGuid)) {
    Bytes = FileSystemInfoBytes(*F->Volume);
  } else if (CompareGuid(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid)) {
    const std::u16string &L = F->Volume->Label;
    Bytes.assign((L.size() + 1) * sizeof(CHAR16), 0);
    std::memcpy(Bytes.data(), L.data(), L.size() * sizeof(CHAR16));
  } else {
    return EFI_UNSUPPORTED;
  }
  return Deliver(Bytes, BufferSize, Buffer);
}

/// Renames F's entry to NewName (relative to F's folder, or from the root).
EFI_STATUS Rename(FILE_RECORD *F, const std::u16string &NewName) {
  // Needs a non-empty Names; SetFileInfo refuses to rename the root before calling this.
  std::vector<std::string> Parent(F->Names.begin(), F->Names.end() - 1);
  RESOLVED R;
  EFI_STATUS Status = Resolve(*F->Volume, Parent, NewName.c_str(), &R);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::string Old = HostPath(*F->Volume, F->Names);
  if (R.Exists) {
    // Only a change of case may land on an existing entry: the file's own.
    if (R.Names != F->Names) {
      return EFI_ACCESS_DENIED;
    }
    // For a case change Resolve returned the old spelling and the file's own real path, so both
    // are replaced. Renaming "Readme" to "README" finds "Readme", passes the test above, then
    // takes the new spelling and the parent folder. With no backslash, npos + 1 is 0 and the whole
    // name is used.
    R.Names.back() = Utf16ToUtf8(NewName.substr(NewName.find_last_of(u'\\') + 1));
    R.Real = HostPath(*F->Volume, Parent);
  }
  if (std::rename(Old.c_str(), (R.Real + "/" + R.Names.back()).c_str()) != 0) {
    return StatusOfErrno(errno);
  }
  // The descriptor follows the file through a rename, so only the names need updating.
  F->Names = R.Names;
  return EFI_SUCCESS;
}

// Applies a whole file info at once by comparing it with the present state: a name, size or mode
// that matches what the file has is left alone, so a caller can read the info, change one field
// and send it back.
EFI_STATUS SetFileInfo(FILE_RECORD *F, UINTN BufferSize, const uint8_t *Data) {
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_FILE_INFO Info;
  std::memcpy(&Info, Data, SIZE_OF_EFI_FILE_INFO);
  std::u16string Name;
  // Info.Size comes from the caller, so it must cover the fixed part and a NUL and stay within
  // BufferSize before it is used to bound the name.
  if (Info.Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || Info.Size > BufferSize ||
      !LabelFrom(Data + SIZE_OF_EFI_FILE_INFO, Info.Size - SIZE_OF_EFI_FILE_INFO, &Name)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if ((Info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  struct stat St;
  if (fstat(F->Fd, &St) != 0) {
    return EFI_DEVICE_ERROR;
  }
  if (((Info.Attribute & EFI_FILE_DIRECTORY) != 0) != F->Directory) {
    return EFI_ACCESS_DENIED;
  }
  // The comparison respects case, so a change of case alone counts as a rename. The root's name is
  // empty and matches an empty name.
  bool Renamed = Name != RecordName(*F);
  bool Resized = !F->Directory && Info.FileSize != (UINT64)St.st_size;
  if ((Renamed || Resized) && !F->Writable) {
    return EFI_ACCESS_DENIED;
  }
  if (Renamed && (F->Names.empty() || Name.empty())) {
    return EFI_ACCESS_DENIED;
  }
  if (Resized && (Info.FileSize > (UINT64)INT64_MAX || ftruncate(F->Fd, (off_t)Info.FileSize))) {
    return EFI_VOLUME_FULL;
  }
  // UTIME_OMIT tells futimens to leave a time alone. It stays in place for each time that
  // TimeToHost rejects.
  struct timespec Times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  bool Access = TimeToHost(Info.LastAccessTime, &Times[0]);
  bool Modify = TimeToHost(Info.ModificationTime, &Times[1]);
  if ((Access || Modify) && F->Writable) {
    futimens(F->Fd, Times);
  }
  if (Renamed) {
    EFI_STATUS Status = Rename(F, Name);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  mode_t Mode = St.st_mode & 07777;
  // Read-only clears write permission for everyone, but lifting it gives it back to the owner
  // alone: 0664 becomes 0444, and then 0644.
  mode_t NewMode = (Info.Attribute & EFI_FILE_READ_ONLY) ? (Mode & ~(mode_t)0222) : (Mode | 0200);
  if (NewMode != Mode && fchmod(F->Fd, NewMode) != 0) {
    return StatusOfErrno(errno);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize,
                              VOID *Buffer) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr || InformationType == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *Data = static_cast<const uint8_t *>(Buffer);
  bool IsFile = CompareGuid(InformationType, &gEfiFileInfoGuid);
  bool IsFs = CompareGuid(InformationType, &gEfiFileSystemInfoGuid);
  bool IsLabel = CompareGuid(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid);
  if (!IsFile && !IsFs && !IsLabel) {
    return EFI_UNSUPPORTED;
  }
  if (F->Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (IsFile) {
    return SetFileInfo(F, BufferSize, Data);
  }
  std::u16string Label;
  // A file system info carries its label after a fixed part, while label info is the bare string.
  // The other fields of the fixed part are ignored, so the label is all that can be set on a
  // volume.
  size_t Skip = IsFs ? SIZE_OF_EFI_FILE_SYSTEM_INFO : 0;
  if (BufferSize < Skip + sizeof(CHAR16) || !LabelFrom(Data + Skip, BufferSize - Skip, &Label)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  F->Volume->Label = Label;
  return EFI_SUCCESS;
}

// FileWrite has already passed the data to the host, so fsync just has to push it to storage. A
// writable directory succeeds with nothing done.
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  FILE_RECORD *F = FindFile(This);
  if (F == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (F->Volume->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!F->Writable) {
    return EFI_ACCESS_DENIED;
  }
  if (!F->Directory && fsync(F->Fd) != 0) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// Defined after the functions it refers to, which is why NewRecord needs the declaration further
// up. Protocol members not set here keep the zero from the record's initializer.
void InitFileProtocol(EFI_FILE_PROTOCOL *P) {
  P->Revision = EFI_FILE_PROTOCOL_REVISION;
  P->Open = FileOpen;
  P->Close = FileClose;
  P->Delete = FileDelete;
  P->Read = FileRead;
  P->Write = FileWrite;
  P->GetPosition = FileGetPosition;
  P->SetPosition = FileSetPosition;
  P->GetInfo = FileGetInfo;
  P->SetInfo = FileSetInfo;
  P->Flush = FileFlush;
}

// ---- the volume -------------------------------------------------------------------

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  auto It = std::find_if(mVolumes.begin(), mVolumes.end(),
                         [This](const VolumePtr &V) { return &V->Protocol == This; });
  if (It == mVolumes.end() || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Each call opens its own descriptor and record, so two root handles list the folder
  // independently.
  int Fd = open((*It)->Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) {
    return EFI_NO_MEDIA; // the folder went away under the volume
  }
  return NewRecord(*It, {}, true, !(*It)->ReadOnly, Fd, Root);
}

/// Loads Volume's file named by the file-path nodes after the volume's path.
bool ResolveHostFile(const std::weak_ptr<VOLUME> &Weak, const EFI_DEVICE_PATH_PROTOCOL *Path,
                     std::vector<uint8_t> *Bytes) {
  // The resolver handed to the core holds a weak reference, so it doesn't keep the volume alive.
  // One that is gone or uninstalled matches no path.
  VolumePtr V = Weak.lock();
  if (V == nullptr || !StillInstalled(*V)) {
    return false;
  }
  // Leaves off the end node, as the caller's path goes on with file nodes where the volume's own
  // path ends: a 28-byte path has 24 bytes to match.
  size_t Prefix = V->Path.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL);
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Path);
  // The core hands over walkable paths only; the prefix is compared node by
  // node so no read runs past the caller's end node.
  for (size_t Off = 0; Off < Prefix;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P + Off);
    size_t Length = DevicePathNodeLength(Node);
    if (IsDevicePathEnd(Node) || Length < 4 || Off + Length > Prefix ||
        std::memcmp(P + Off, V->Path.data() + Off, Length) != 0) {
      return false;
    }
    Off += Length;
  }
  std::u16string Name;
  const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P + Prefix);
  while (!IsDevicePathEnd(Node)) {
    size_t Length = DevicePathNodeLength(Node);
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP ||
        Length < SIZE_OF_FILEPATH_DEVICE_PATH) {
      return false;
    }
    std::u16string Piece;
    const uint8_t *Chars = reinterpret_cast<const uint8_t *>(Node) + SIZE_OF_FILEPATH_DEVICE_PATH;
    LabelFrom(Chars, Length - SIZE_OF_FILEPATH_DEVICE_PATH, &Piece);
    // A separator is added only where neither side has one: "\EFI" and "boot.efi" become
    // "\EFI\boot.efi". Where both sides have one, the doubled separator is dropped by Resolve.
    if (!Name.empty() && Name.back() != u'\\' && !Piece.empty() && Piece[0] != u'\\') {
      Name += u'\\';
    }
    Name += Piece;
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        reinterpret_cast<const uint8_t *>(Node) + Length);
  }
  if (Name.empty()) {
    return false;
  }
  if (Name[0] != u'\\') {
    Name.insert(Name.begin(), u'\\');
  }
  RESOLVED R;
  struct stat St;
  // The name goes through the same walk as FileOpen, so case folding and the check against leaving
  // the folder hold here too. Only regular files are loaded.
  if (EFI_ERROR(Resolve(*V, {}, Name.c_str(), &R)) || !R.Exists || stat(R.Real.c_str(), &St) != 0 ||
      !S_ISREG(St.st_mode)) {
    return false;
  }
  int Fd = open(R.Real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    return false;
  }
  std::vector<uint8_t> Data;
  uint8_t Chunk[65536];
  ssize_t N;
  while ((N = read(Fd, Chunk, sizeof(Chunk))) > 0 || (N < 0 && errno == EINTR)) {
    if (N > 0) {
      Data.insert(Data.end(), Chunk, Chunk + N);
    }
  }
  close(Fd);
  // The loop ends with N at 0 for the end of the file or below 0 for a real error. After an error
  // *Bytes is left as it was, so no partial file is returned.
  if (N < 0) {
    return false;
  }
  *Bytes = std::move(Data);
  return true;
}

/// Forgets the volumes whose handle is gone (an uninstall or a core shutdown)
/// and closes what was still open on them.
void DropStaleVolumes() {
  // The stale volumes are gathered before anything is erased. Holding them here keeps them alive
  // until the function returns, while records and volumes are removed by comparison with this
  // list.
  std::vector<VolumePtr> Stale;
  for (const VolumePtr &V : mVolumes) {
    if (!StillInstalled(*V)) {
      Stale.push_back(V);
    }
  }
  auto IsStale = [&Stale](const VolumePtr &V) {
    return std::find(Stale.begin(), Stale.end(), V) != Stale.end();
  };
  for (auto It = mFiles.begin(); It != mFiles.end();) {
    if (IsStale(It->second->Volume)) {
      close(It->second->Fd);
      It = mFiles.erase(It);
    } else {
      ++It;
    }
  }
  // Retired records need no close, since Retire has done it, but they must go too because they
  // share ownership of the volume.
  mClosed.erase(std::remove_if(mClosed.begin(), mClosed.end(),
                               [&IsStale](const std::unique_ptr<FILE_RECORD> &F) {
                                 return IsStale(F->Volume);
                               }),
                mClosed.end());
  mVolumes.erase(std::remove_if(mVolumes.begin(), mVolumes.end(), IsStale), mVolumes.end());
}

// Returns the size up to and including the end node, or 0 when a node is too short, runs past the
// vector or no end node comes. Refusing lengths under 4 also keeps a zero length from looping
// forever.
size_t WalkablePathSize(const std::vector<uint8_t> &Path) {
  for (size_t Off = 0; Off + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Path.size();) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data() + Off);
    size_t Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Off + Length > Path.size()) {
      return 0;
    }
    if (IsDevicePathEnd(Node)) {
      return Off + Length;
    }
    Off += Length;
  }
  return 0;
}

} // namespace

EFI_STATUS InstallHostFileSystem(const std::string &Folder, const std::vector<uint8_t> &DevicePath,
                                 bool ReadOnly, EFI_HANDLE *Handle) {
  size_t PathSize = WalkablePathSize(DevicePath);
  // Bytes after the end node are refused as well: a 28-byte vector whose end node finishes at 24
  // gives 24.
  if (Handle == nullptr || PathSize != DevicePath.size()) {
    return EFI_INVALID_PARAMETER;
  }
  char *Real = realpath(Folder.c_str(), nullptr);
  struct stat St;
  if (Real == nullptr || stat(Real, &St) != 0 || !S_ISDIR(St.st_mode)) {
    // realpath allocates its result, so each way out has to free it; free accepts the null left by
    // a failed call.
    free(Real);
    return EFI_NOT_FOUND;
  }
  // Runs before the new volume is listed, so what remains open on removed volumes is closed at the
  // next installation.
  DropStaleVolumes();
  auto V = std::make_shared<VOLUME>();
  V->Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  V->Protocol.OpenVolume = OpenVolume;
  V->Root = Real;
  free(Real);
  V->Path = DevicePath;
  V->ReadOnly = ReadOnly;
  size_t Slash = V->Root.find_last_of('/');
  // A real path has no trailing slash, so /srv/disk gives the label "disk".
  V->Label = Utf8ToUtf16(V->Root.substr(Slash + 1));
  // V->Handle is null here, which asks for a new handle and stores it in the volume, where
  // StillInstalled later needs it.
  EFI_STATUS Status = BootServices()->InstallMultipleProtocolInterfaces(
      &V->Handle, &gEfiSimpleFileSystemProtocolGuid, &V->Protocol, &gEfiDevicePathProtocolGuid,
      V->Path.data(), nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // This reference keeps the installed Protocol and Path valid after the function returns; on the
  // failure path above, the volume is freed instead.
  mVolumes.push_back(V);
  std::weak_ptr<VOLUME> Weak = V;
  AddFileResolver([Weak](const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> *Bytes) {
    return ResolveHostFile(Weak, Path, Bytes);
  });
  Log("storage",
      "file system " +
          DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(V->Path.data())) +
          " over " + V->Root + (ReadOnly ? " (read-only)" : ""));
  *Handle = V->Handle;
  return EFI_SUCCESS;
}

} // namespace sim
