/** @file
  The form browser's pending data, the generic varstore's configuration
  operations and controller names.
**/
#include "engine/SupportInternal.h"

#include "platform/uefi/Protocol/ComponentName2.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "platform/uefi/Protocol/UsbIo.h"

namespace {

EFI_FORM_BROWSER2_PROTOCOL *mFormBrowser = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *mConfigRouting = nullptr;

// The browser's result string goes right behind this placeholder header, so
// that ConfigRouting sees a complete configuration.
const CHAR16 mPlaceholderHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
// The array holds 57 characters with its terminator, so this is 56, and 56 * 2 gives the 112 bytes
// checked below. The trailing '&' lets the browser's text follow directly.
constexpr UINTN kPlaceholderChars = sizeof(mPlaceholderHeader) / sizeof(CHAR16) - 1;
static_assert(kPlaceholderChars * sizeof(CHAR16) == 112, "placeholder header is 112 bytes");

// Returns the cached interface and looks it up only while the cache is empty. A failed lookup
// stores nothing, so a protocol installed later is found by the next call. The result may be NULL,
// which callers must check.
template <typename T> T *LocateOnce(T **Cache, EFI_GUID *Guid) {
  if (*Cache == nullptr && gBS != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(Guid, nullptr, &Interface))) {
      *Cache = static_cast<T *>(Interface);
    }
  }
  return *Cache;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  return LocateOnce(&mConfigRouting, &gEfiHiiConfigRoutingProtocolGuid);
}

/// TRUE when Text starts with Prefix.
BOOLEAN StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  return WideStrNCompare(Text, Prefix, WideStrLen(Prefix)) == 0;
}

/**
  Reads "GUID=<32 hex>&NAME=<4 hex per character>" at the start of Text.
  *After is where reading stopped (the fault on failure); *Name is new pool.
**/
EFI_STATUS ParseGuidAndName(const CHAR16 *Text, EFI_GUID *Guid, CHAR16 **Name,
                            const CHAR16 **After) {
  *After = Text;
  if (!StartsWith(Text, u"GUID=")) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *P = Text + 5;
  if (EFI_ERROR(ConfigHexToBytes(reinterpret_cast<UINT8 *>(Guid), sizeof(*Guid), P, 32))) {
    *After = P;
    return EFI_INVALID_PARAMETER;
  }
  P += 32;
  *After = P;
  if (!StartsWith(P, u"&NAME=")) {
    return EFI_INVALID_PARAMETER;
  }
  P += 6;
  UINTN Digits = 0;
  while (HexDigitValue(P[Digits]) >= 0) {
    Digits++;
  }
  // Four digits make one character: "00530065" is 8 digits and gives the two characters of "Se".
  // An empty name, or one of 6 digits, is refused.
  if (Digits == 0 || Digits % 4 != 0) {
    *After = P;
    return EFI_INVALID_PARAMETER;
  }
  UINTN Characters = Digits / 4;
  *Name = static_cast<CHAR16 *>(MemAlloc((Characters + 1) * sizeof(CHAR16)));
  if (*Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ConfigHexToWideStr(*Name, Characters + 1, P, nullptr);
  *After = P + Digits;
  return EFI_SUCCESS;
}

/// Skips a "&PATH=<hex>" element at Text, if there is one.
const CHAR16 *SkipPath(const CHAR16 *Text) {
  if (!StartsWith(Text, u"&PATH=")) {
    return Text;
  }
  Text += 6;
  while (HexDigitValue(*Text) >= 0) {
    Text++;
  }
  return Text;
}

} // namespace

VOID SupportConfigForget(VOID) {
  mFormBrowser = nullptr;
  mConfigRouting = nullptr;
}

// Passes values from Block to the browser's pending answers for one varstore. The browser's own
// text serves as the request that says which ranges of Block to encode, and the string
// BlockToConfig builds from them goes back to the browser. Needs both protocols, else
// EFI_NOT_FOUND.
EFI_STATUS BrowserDataWrite(UINTN BlockSize, const UINT8 *Block, const EFI_GUID *VarGuid,
                            const CHAR16 *VarName) {
  if (Block == nullptr || VarGuid == nullptr || VarName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FORM_BROWSER2_PROTOCOL *Browser = LocateOnce(&mFormBrowser, &gEfiFormBrowser2ProtocolGuid);
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
  if (Browser == nullptr || Router == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Size 0 and no buffer make the first call report the bytes needed. Any status but
  // EFI_BUFFER_TOO_SMALL ends the work and is returned as it is, even a success, with nothing
  // passed on.
  UINTN ResultSize = 0;
  EFI_STATUS Status =
      Browser->BrowserCallback(Browser, &ResultSize, nullptr, TRUE, VarGuid, VarName);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  // The terminator of the header is overwritten by the browser's text; one
  // spare character keeps the whole buffer terminated whatever it writes.
  UINTN TotalSize = ResultSize + kPlaceholderChars * sizeof(CHAR16) + sizeof(CHAR16);
  CHAR16 *Request = static_cast<CHAR16 *>(MemAllocZeroed(TotalSize));
  if (Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WideFormatN(Request, kPlaceholderChars + 1, u"%s", mPlaceholderHeader);
  Status = Browser->BrowserCallback(Browser, &ResultSize, Request + kPlaceholderChars, TRUE,
                                    VarGuid, VarName);
  if (!EFI_ERROR(Status)) {
    // BlockToConfig takes a request, which has OFFSET and WIDTH but no VALUE elements, so the
    // browser's values have to go first. The length passed leaves out the spare last character.
    ConfigStripValues(Request, TotalSize - sizeof(CHAR16));
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    Status = Router->BlockToConfig(Router, Request, Block, BlockSize, &Config, &Progress);
    if (!EFI_ERROR(Status) && Config != nullptr) {
      UINTN ConfigSize = (WideStrLen(Config) + 1) * sizeof(CHAR16);
      Status = Browser->BrowserCallback(Browser, &ConfigSize, Config, FALSE, VarGuid, VarName);
    }
    FreeAndNull(&Config);
  }
  FreeAndNull(&Request);
  return Status;
}

// Answers a request for the variable its header names. After GUID, NAME and an optional PATH there
// may be nothing or "&OFFSET=" elements. The variable is read whole and the router encodes the
// ranges asked for. On success *Results is the router's string, which the caller frees, and
// *Progress is the end of Request.
EFI_STATUS EFIAPI VarstoreExportConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const EFI_STRING Request, EFI_STRING *Progress,
                                       EFI_STRING *Results) {
  (void)This;
  if (Request == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  *Results = nullptr;
  EFI_GUID Guid;
  CHAR16 *Name = nullptr;
  const CHAR16 *After = Request;
  EFI_STATUS Status = ParseGuidAndName(Request, &Guid, &Name, &After);
  if (EFI_ERROR(Status)) {
    *Progress = const_cast<EFI_STRING>(After);
    return Status;
  }
  const CHAR16 *Rest = SkipPath(After);
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
  VOID *Data = nullptr;
  UINTN Size = 0;
  CHAR16 *Built = nullptr;
  // Checked before the variable is read, so that a malformed request costs no read and *Progress
  // points at the element that was not understood.
  if (*Rest != 0 && !StartsWith(Rest, u"&OFFSET=")) {
    *Progress = const_cast<EFI_STRING>(Rest);
    Status = EFI_INVALID_PARAMETER;
  } else if (Router == nullptr) {
    Status = EFI_NOT_FOUND;
  } else {
    Status = VarReadGrow(Name, &Guid, nullptr, &Size, &Data);
  }
  if (!EFI_ERROR(Status) && *Rest == 0) {
    // A bare header asks for the whole variable.
    // "&OFFSET=0&WIDTH=", up to 16 digits and the terminator.
    UINTN Length = WideStrLen(Request) + 40;
    Built = static_cast<CHAR16 *>(MemAlloc(Length * sizeof(CHAR16)));
    if (Built == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      // The width is written in hex, so a variable of 81 bytes gets "&OFFSET=0&WIDTH=51" behind
      // its header.
      WideFormatN(Built, Length, u"%s&OFFSET=0&WIDTH=%lx", Request, (UINT64)Size);
    }
  }
  if (!EFI_ERROR(Status)) {
    // The router's progress may point into Built, which is freed below. *Progress is therefore
    // worked out from Request: its start on failure, its end on success.
    EFI_STRING RouterProgress = nullptr;
    Status = Router->BlockToConfig(Router, Built != nullptr ? Built : Request,
                                   static_cast<UINT8 *>(Data), Size, Results, &RouterProgress);
    *Progress = Request + (EFI_ERROR(Status) ? 0 : WideStrLen(Request));
  }
  FreeAndNull(&Built);
  FreeAndNull(&Data);
  FreeAndNull(&Name);
  return Status;
}

// Merges a configuration string into the stored variable by reading it, letting the router patch
// the block, and writing it back whole with the attributes it had. Unlike the export, it requires
// a PATH element.
EFI_STATUS EFIAPI VarstoreImportConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                       const EFI_STRING Configuration, EFI_STRING *Progress) {
  (void)This;
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  EFI_GUID Guid;
  CHAR16 *Name = nullptr;
  const CHAR16 *After = Configuration;
  EFI_STATUS Status = ParseGuidAndName(Configuration, &Guid, &Name, &After);
  if (EFI_ERROR(Status)) {
    *Progress = const_cast<EFI_STRING>(After);
    return Status;
  }
  // Receives the device the path leads to, but only the success of that lookup counts; the handle
  // itself is not used afterwards.
  EFI_HANDLE Handle = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
  UINT8 *Block = nullptr;
  UINTN BlockSize = 0;
  UINT32 Attributes = 0;
  if (!StartsWith(After, u"&PATH=")) {
    *Progress = const_cast<EFI_STRING>(After);
    Status = EFI_INVALID_PARAMETER;
  } else if (EFI_ERROR(ConfigPathToDevicePath(Configuration, &Handle)) || Router == nullptr) {
    Status = EFI_NOT_FOUND;
  } else {
    Status = VarReadGrow(Name, &Guid, &Attributes, &BlockSize, reinterpret_cast<VOID **>(&Block));
    // A variable that does not exist yet is no error: the string creates it, non-volatile and
    // without runtime access.
    if (Status == EFI_NOT_FOUND) {
      Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
      BlockSize = 0;
      Status = EFI_SUCCESS;
    }
  }
  if (!EFI_ERROR(Status)) {
    // ConfigToBlock may change Size, so BlockSize keeps the true length of the buffer. Without it
    // the growth test below would have nothing to compare with, and a string naming 4 bytes of a
    // 16-byte variable could shorten it when it is written.
    UINTN Size = BlockSize;
    Status = Router->ConfigToBlock(Router, Configuration, Block, &Size, Progress);
    // Some routers report a short block as a device error; the size tells.
    if ((Status == EFI_BUFFER_TOO_SMALL || Status == EFI_DEVICE_ERROR || Block == nullptr) &&
        Size > BlockSize) {
      // If 16 bytes are stored and the string reaches 4 bytes past them, a router that reports 20
      // gets a block grown to 20, and the whole string is applied again from its start.
      UINT8 *Larger = static_cast<UINT8 *>(PoolRealloc(Block, BlockSize, Size));
      if (Larger == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        Block = Larger;
        BlockSize = Size;
        Status = Router->ConfigToBlock(Router, Configuration, Block, &Size, Progress);
      }
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(Name, &Guid, Attributes, BlockSize, Block);
  }
  FreeAndNull(&Block);
  FreeAndNull(&Name);
  return Status;
}

EFI_STATUS EFIAPI VarstoreCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                   EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                   EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (void)This, (void)Action, (void)QuestionId, (void)Type, (void)Value, (void)ActionRequest;
  return EFI_UNSUPPORTED;
}

namespace {

/// The name one agent's Component Name 2 (en-US, en) or Component Name (eng) gives.
BOOLEAN AskAgent(EFI_HANDLE Agent, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name) {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, &Interface)) &&
      Interface != nullptr) {
    auto *Names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
    const CHAR8 *Languages[] = {"en-US", "en"};
    for (const CHAR8 *Language : Languages) {
      if (!EFI_ERROR(Names->GetControllerName(Names, Controller, Child,
                                              const_cast<CHAR8 *>(Language), Name)) &&
          *Name != nullptr) {
        return TRUE;
      }
    }
  }
  // Cleared so that a pointer left by the first lookup cannot pass the NULL test of the second.
  Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentNameProtocolGuid, &Interface)) &&
      Interface != nullptr) {
    auto *Names = static_cast<EFI_COMPONENT_NAME_PROTOCOL *>(Interface);
    if (!EFI_ERROR(
            Names->GetControllerName(Names, Controller, Child, const_cast<CHAR8 *>("eng"), Name)) &&
        *Name != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

// Finds a name by asking the drivers at work on Controller. It goes through the open records of
// each protocol on the handle and asks the fitting agents until one answers. FALSE when none does,
// or when Controller or Name is NULL.
BOOLEAN LookupControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name,
                             BOOLEAN *ChildFound) {
  if (Controller == nullptr || Name == nullptr || gBS == nullptr) {
    return FALSE;
  }
  *Name = nullptr;
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
    // Disk IO is opened by file-system drivers that do not name the disk.
    if (CompareGuid(Protocols[P], &gEfiDiskIoProtocolGuid)) {
      continue;
    }
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocols[P], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN E = 0; E < EntryCount && !Found; E++) {
      // Without a child, the agents to ask are those that opened the protocol BY_DRIVER, which
      // manage the controller itself. With a child, it is the bus driver that opened the
      // controller on behalf of exactly that child.
      BOOLEAN Wanted = Child == nullptr
                           ? (Entries[E].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0
                           : (Entries[E].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
                                 Entries[E].ControllerHandle == Child;
      if (!Wanted) {
        continue;
      }
      Found = AskAgent(Entries[E].AgentHandle, Controller, Child, Name);
      // *ChildFound is only ever set to TRUE here, so the caller has to clear it beforehand.
      if (Found && Child != nullptr && ChildFound != nullptr) {
        *ChildFound = TRUE;
      }
    }
    // The loops end through Found and not by returning, so that this list and the protocol list
    // are freed after a success too.
    FreeAndNull(&Entries);
  }
  FreeAndNull(&Protocols);
  return Found;
}
