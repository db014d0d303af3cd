// The handle and protocol database: arrival notifications, install and
// uninstall in their single and multiple forms, open records, searches and
// LocateDevicePath.
#include <functional>
#include <string>
#include <vector>

#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

// The four GUIDs differ only in their last byte, so a comparison that stopped before the full 16
// bytes would take one for another.
EFI_GUID gProtoA = {0x6a1f3d20, 0x41b7, 0x4c55, {0x90, 0x0e, 0x3b, 0x71, 0x5a, 0x10, 0x00, 0x01}};
EFI_GUID gProtoB = {0x6a1f3d20, 0x41b7, 0x4c55, {0x90, 0x0e, 0x3b, 0x71, 0x5a, 0x10, 0x00, 0x02}};
EFI_GUID gMilestone = {
    0x6a1f3d20, 0x41b7, 0x4c55, {0x90, 0x0e, 0x3b, 0x71, 0x5a, 0x10, 0x00, 0x03}};
// Passed to searches but never installed, so a lookup by it has nothing to find.
EFI_GUID gUnused = {0x6a1f3d20, 0x41b7, 0x4c55, {0x90, 0x0e, 0x3b, 0x71, 0x5a, 0x10, 0x00, 0x04}};

int gIfA, gIfB, gIfC; // interfaces are only compared by address

// Builds one 12-byte node: type, subtype, a little-endian length that counts the 4-byte header,
// four fixed bytes, then Uid with its low byte first. Uid 1 ends the node in 01 00 00 00. No end
// node is added here.
std::vector<uint8_t> AcpiNode(uint32_t Uid) {
  std::vector<uint8_t> N = {ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0xD0, 0x41, 0x03, 0x0A};
  for (int I = 0; I < 4; I++) {
    N.push_back((uint8_t)(Uid >> (8 * I)));
  }
  return N;
}

// The function byte comes before the device byte, the reverse of the parameter order:
// PciNode(0x1F, 2) ends in 02 1F.
std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device};
}

// Port is stored low byte first, so port 1 becomes 01 00. The length of 10 again includes the
// header.
std::vector<uint8_t> SataNode(uint16_t Port) {
  return {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10,   0, (uint8_t)Port,
          (uint8_t)(Port >> 8),  0xFF,        0xFF, 0, 0};
}

// The result points into the vector's own storage. It stays good only while Bytes lives and does
// not reallocate, so tests keep the vector of an installed path in a local variable and leave its
// size alone.
EFI_DEVICE_PATH_PROTOCOL *AsPath(std::vector<uint8_t> &Bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
}

/// What an arrival notification saw.
struct Arrivals {
  EFI_GUID *Protocol = nullptr;
  // Filled in by RegisterProtocolNotify. It is the search key for this registration's own queue of
  // new handles.
  VOID *Registration = nullptr;
  int Runs = 0;
  // Level seen by the latest run; earlier values are overwritten.
  EFI_TPL Tpl = 0;
  std::vector<EFI_HANDLE> Handles;      // drained with LocateHandle(ByRegisterNotify)
  bool UseLocateProtocol = false;       // instead: one LocateProtocol per run
  std::vector<EFI_STATUS> LocateStatus; // LocateProtocol results
};

VOID EFIAPI Nop(EFI_EVENT, VOID *) {}

// Runs as the event's notification function and only records what it sees, leaving the checks to
// the test body. It either asks once for the protocol by registration key or drains the key's
// queue of handles, depending on UseLocateProtocol.
VOID EFIAPI OnArrival(EFI_EVENT, VOID *Context) {
  Arrivals *A = static_cast<Arrivals *>(Context);
  EFI_BOOT_SERVICES *Bs = SystemTable()->BootServices;
  A->Runs++;
  A->Tpl = CurrentTpl();
  if (A->UseLocateProtocol) {
    VOID *Interface = nullptr;
    // The status is kept rather than the interface, because a milestone protocol is installed with
    // a NULL interface and the pointer could not tell found from missing.
    A->LocateStatus.push_back(Bs->LocateProtocol(A->Protocol, A->Registration, &Interface));
    return;
  }
  for (int Guard = 0; Guard < 100; Guard++) { // a queue that never drains fails, not hangs
    EFI_HANDLE Handle = nullptr;
    UINTN Size = sizeof(Handle);
    // The buffer holds exactly one handle, so each successful call takes one entry from the queue.
    // With two arrivals queued, the first two calls each add a handle and the third returns an
    // error, which ends the run.
    if (Bs->LocateHandle(ByRegisterNotify, nullptr, A->Registration, &Size, &Handle) !=
        EFI_SUCCESS) {
      return;
    }
    A->Handles.push_back(Handle);
  }
}

// Fixture with short forms of the boot services under test. Bs comes from the base class; the
// events made by Watch are kept here so that they can be closed after each test.
class ProtocolsTest : public SimTest {
protected:
  // The events are closed through Bs, so this has to come before the base class takes its own
  // state down. A test that closes an event itself must also remove it from Events, or it would be
  // closed twice.
  void TearDown() override {
    for (EFI_EVENT Event : Events) {
      Bs->CloseEvent(Event);
    }
    SimTest::TearDown();
  }

  // With no Handle given, the service creates one and writes it into the by-value parameter, which
  // is then returned. The caller's own variable is never changed, so a new handle must be taken
  // from the return value.
  EFI_HANDLE Install(EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle = nullptr) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface),
              EFI_SUCCESS);
    return Handle;
  }

  // Sets up an event that runs OnArrival with A as its context and registers it for Protocol.
  // Handles installed from here on are queued under A->Registration.
  void Watch(EFI_GUID *Protocol, Arrivals *A) {
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnArrival, A, &Event), EFI_SUCCESS);
    // Remembered before the registration is attempted, so TearDown closes the event even if
    // RegisterProtocolNotify fails.
    Events.push_back(Event);
    A->Protocol = Protocol;
    ASSERT_EQ(Bs->RegisterProtocolNotify(Protocol, Event, &A->Registration), EFI_SUCCESS);
  }

  // Returns the search result as a vector. Every failure gives an empty one, so a caller that must
  // tell EFI_NOT_FOUND from another error has to call the service directly. A ByRegisterNotify
  // search also takes the returned handles out of the queue.
  std::vector<EFI_HANDLE> Locate(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol,
                                 VOID *Key = nullptr) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    if (Bs->LocateHandleBuffer(Type, Protocol, Key, &Count, &Buffer) != EFI_SUCCESS) {
      return {};
    }
    // The handles are copied out before the pool block that holds them is freed.
    std::vector<EFI_HANDLE> Out(Buffer, Buffer + Count);
    EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
    return Out;
  }

  // The service advances the path pointer it is given. Here that is a local, so the same Path can
  // be queried again from its start; only the status is reported.
  EFI_STATUS LocatePath(std::vector<uint8_t> &Path) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = AsPath(Path);
    EFI_HANDLE Device = nullptr;
    return Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device);
  }

  // Open events that TearDown still has to close.
  std::vector<EFI_EVENT> Events;
};

// ---- handles and install order -------------------------------------------------

TEST_F(ProtocolsTest, HandlesListInCreationOrderAndProtocolsInInstallOrder) {
  EFI_HANDLE H1 = Install(&gProtoA, &gIfA);
  EFI_HANDLE H2 = Install(&gProtoB, &gIfB);
  // H1 gets gProtoB after H2 already has it. A list ordered by when the protocol was installed
  // would read H2, H1, while the checks below want H1, H2.
  Install(&gProtoB, &gIfC, H1);

  EXPECT_EQ(Locate(AllHandles, nullptr), (std::vector<EFI_HANDLE>{H1, H2}));
  EXPECT_EQ(Locate(ByProtocol, &gProtoB), (std::vector<EFI_HANDLE>{H1, H2}));
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gProtoB, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gIfC) << "the first handle in creation order wins";

  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(H1, &Guids, &Count), EFI_SUCCESS);
  // Fatal on a mismatch, because the next lines index entries 0 and 1.
  ASSERT_EQ(Count, 2u);
  EXPECT_TRUE(CompareGuid(Guids[0], &gProtoA));
  EXPECT_TRUE(CompareGuid(Guids[1], &gProtoB));
  EXPECT_NE(Guids[0], &gProtoA) << "the GUIDs are the database's own copies";
  // This gives back only the array of pointers; the GUIDs it points to belong to the database.
  EXPECT_EQ(Bs->FreePool(Guids), EFI_SUCCESS);
}

// Follows one handle from its first protocol to its last. It stays valid while it carries at least
// one protocol, and afterwards the old value is refused rather than revived.
TEST_F(ProtocolsTest, HandleWithoutProtocolsIsGone) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  Install(&gProtoB, nullptr, H); // a NULL interface is a valid interface
  // Starts out non-NULL, so that the NULL read back must have been written by the call.
  VOID *Interface = &gIfC;
  EXPECT_EQ(Bs->HandleProtocol(H, &gProtoB, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, nullptr);

  EXPECT_EQ(Bs->InstallProtocolInterface(&H, &gProtoA, EFI_NATIVE_INTERFACE, &gIfB),
            EFI_INVALID_PARAMETER)
      << "the same protocol twice on a handle";
  // The interface must match the installed one as well as the GUID. This also shows that the
  // refused second install did not replace gIfA with gIfB.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gProtoA, &gIfB), EFI_NOT_FOUND) << "wrong interface";
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gProtoA, &gIfA), EFI_SUCCESS);
  EXPECT_TRUE(CoreIsValidHandle(H));
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gProtoB, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(CoreIsValidHandle(H));
  EXPECT_EQ(Bs->HandleProtocol(H, &gProtoB, &Interface), EFI_INVALID_PARAMETER);
  // H is still non-NULL, so the call means "add to this handle" and fails; only a NULL handle asks
  // for a new one.
  EXPECT_EQ(Bs->InstallProtocolInterface(&H, &gProtoA, EFI_NATIVE_INTERFACE, &gIfA),
            EFI_INVALID_PARAMETER);
  // With a size of 0, a single remaining handle would give EFI_BUFFER_TOO_SMALL. EFI_NOT_FOUND
  // therefore proves that the database is empty.
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(AllHandles, nullptr, nullptr, &Size, nullptr), EFI_NOT_FOUND);
}

TEST_F(ProtocolsTest, ReinstallReplacesTheInterfaceAndAnnouncesItAgain) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  Arrivals A;
  Watch(&gProtoA, &A);
  // The old interface passed here is gIfB, but gIfA is installed. The call has to fail without
  // announcing anything.
  EXPECT_EQ(Bs->ReinstallProtocolInterface(H, &gProtoA, &gIfB, &gIfC), EFI_NOT_FOUND);
  EXPECT_EQ(A.Runs, 0);
  EXPECT_EQ(Bs->ReinstallProtocolInterface(H, &gProtoA, &gIfA, &gIfB), EFI_SUCCESS);
  // H was there before Watch, so it can only have been queued by the reinstall.
  EXPECT_EQ(A.Handles, (std::vector<EFI_HANDLE>{H}));
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(H, &gProtoA, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gIfB);
}

// ---- arrival notifications -------------------------------------------------------

TEST_F(ProtocolsTest, NotificationHandsOutEachNewHandleOnce) {
  Install(&gProtoA, &gIfA); // there before the registration
  Arrivals A;
  Watch(&gProtoA, &A);
  EXPECT_EQ(A.Runs, 0) << "existing handles are not announced";

  EFI_HANDLE H1 = Install(&gProtoA, &gIfB);
  EXPECT_EQ(A.Runs, 1) << "the notification runs when Install brings the TPL back down";
  EXPECT_EQ(A.Tpl, (EFI_TPL)TPL_CALLBACK);

  // Two arrivals while the caller holds TPL_CALLBACK: one run, both handles.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  EFI_HANDLE H2 = Install(&gProtoA, &gIfC);
  // The inner Install runs first and creates the handle with gProtoB; the outer one then adds
  // gProtoA. The handle is not new at that moment, yet it counts as an arrival for gProtoA.
  EFI_HANDLE H3 = Install(&gProtoA, &gIfA, Install(&gProtoB, &gIfB));
  Install(&gProtoB, &gIfC, H2); // another protocol: not announced here
  // The notification runs at TPL_CALLBACK and cannot interrupt a caller at the same level, so it
  // stays pending until the TPL is restored.
  EXPECT_EQ(A.Runs, 1);
  Bs->RestoreTPL(Old);
  // Signalling an event that is already pending does not queue a second run. That is why OnArrival
  // must drain the queue instead of taking one handle per run.
  EXPECT_EQ(A.Runs, 2);
  EXPECT_EQ(A.Handles, (std::vector<EFI_HANDLE>{H1, H2, H3}));

  // The notification has emptied the queue, so asking again with the same key finds nothing.
  EFI_HANDLE Handle = nullptr;
  UINTN Size = sizeof(Handle);
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, A.Registration, &Size, &Handle),
            EFI_NOT_FOUND);
}

// A handle leaves the queue only when it is really delivered. A size probe and a failed allocation
// must both leave it there, otherwise the caller would lose an arrival it never saw.
TEST_F(ProtocolsTest, ByRegisterNotifyConsumesOnlyWhatItHandsOut) {
  Arrivals A;
  Watch(&gProtoA, &A);
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK); // keep the notification from draining the queue
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  // A size of 0 only asks how much room is needed. The answer is one handle, and that handle stays
  // queued.
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, A.Registration, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  // Makes the allocation inside the next call fail, after which H must still be available.
  FailAllocation(1);
  EXPECT_EQ(Bs->LocateHandleBuffer(ByRegisterNotify, nullptr, A.Registration, &Count, &Buffer),
            EFI_OUT_OF_RESOURCES);
  // The first search delivers H and consumes it; the identical second one finds the queue empty,
  // which Locate reports as an empty vector.
  EXPECT_EQ(Locate(ByRegisterNotify, nullptr, A.Registration), (std::vector<EFI_HANDLE>{H}));
  EXPECT_EQ(Locate(ByRegisterNotify, nullptr, A.Registration), (std::vector<EFI_HANDLE>{}));
  Bs->RestoreTPL(Old);
  // The event was already signalled by the install, so the run still happens when the TPL drops,
  // but the queue has been emptied by then and no handle is recorded.
  EXPECT_EQ(A.Runs, 1);
  EXPECT_TRUE(A.Handles.empty());
}

// A milestone is a protocol installed only to wake its listeners and then removed. Each listener
// must run once per install, even when the protocol has gone before the notification gets its
// turn.
TEST_F(ProtocolsTest, MilestoneInstalledAndRemovedAtOnceStillWakesEveryone) {
  Arrivals First, Second;
  First.UseLocateProtocol = Second.UseLocateProtocol = true;
  // Two registrations for one protocol. Each has its own key, so one listener consuming the
  // arrival must not hide it from the other.
  Watch(&gMilestone, &First);
  Watch(&gMilestone, &Second);

  // At TPL_APPLICATION the notifications run before Install returns.
  EFI_HANDLE H = Install(&gMilestone, nullptr);
  // Both listeners have already run inside Install, which is why each has recorded exactly one
  // EFI_SUCCESS despite this removal.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gMilestone, nullptr), EFI_SUCCESS);
  EXPECT_EQ(First.LocateStatus, (std::vector<EFI_STATUS>{EFI_SUCCESS}));
  EXPECT_EQ(Second.LocateStatus, (std::vector<EFI_STATUS>{EFI_SUCCESS}));

  // Raised: the notifications run later and find the handle gone.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  H = Install(&gMilestone, nullptr);
  // Removing the protocol does not withdraw the pending signal. The listeners still run at
  // RestoreTPL, but their lookup now gives EFI_NOT_FOUND.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gMilestone, nullptr), EFI_SUCCESS);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(First.Runs, 2);
  EXPECT_EQ(Second.Runs, 2);
  EXPECT_EQ(First.LocateStatus.back(), EFI_NOT_FOUND);
  EXPECT_EQ(Second.LocateStatus.back(), EFI_NOT_FOUND);

  // The same on a handle that lives on with another protocol.
  EFI_HANDLE Keeper = Install(&gProtoA, &gIfA);
  Old = Bs->RaiseTPL(TPL_CALLBACK);
  // Keeper stays valid after the milestone is removed, so a check that the queued handle is still
  // alive is not enough; the lookup must also notice that the protocol has left it.
  Install(&gMilestone, nullptr, Keeper);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Keeper, &gMilestone, nullptr), EFI_SUCCESS);
  Bs->RestoreTPL(Old);
  // One entry per run: found at once, handle gone, protocol gone from a living handle.
  EXPECT_EQ(First.LocateStatus,
            (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_NOT_FOUND, EFI_NOT_FOUND}));
  EXPECT_EQ(Second.Runs, 3);
}

// Closing the event ends its registration: later installs do not call OnArrival, and the old key
// is refused instead of being treated as an empty queue.
TEST_F(ProtocolsTest, ClosingTheEventForgetsTheRegistration) {
  Arrivals A;
  Watch(&gProtoA, &A);
  ASSERT_EQ(Bs->CloseEvent(Events.back()), EFI_SUCCESS);
  // Already closed above, so TearDown must not see it again.
  Events.pop_back();
  Install(&gProtoA, &gIfA);
  EXPECT_EQ(A.Runs, 0);
  // There is room for one handle, so the error can only come from the key and not from the buffer
  // size.
  UINTN Size = sizeof(EFI_HANDLE);
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, A.Registration, &Size, &Handle),
            EFI_INVALID_PARAMETER);
  VOID *Interface = nullptr;
  // gProtoA is installed, so a search that ignored the key would succeed here.
  EXPECT_EQ(Bs->LocateProtocol(&gProtoA, A.Registration, &Interface), EFI_INVALID_PARAMETER);
}

// ---- searches -----------------------------------------------------------------------

TEST_F(ProtocolsTest, LocateHandleProbesTheSizeThenFills) {
  EFI_HANDLE H1 = Install(&gProtoA, &gIfA);
  EFI_HANDLE H2 = Install(&gProtoA, &gIfB);
  UINTN Size = 0;
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gProtoA, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE Buffer[3] = {};
  // Room for one of the two matches. The call must fail as a whole and not deliver a partial list.
  Size = sizeof(EFI_HANDLE);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gProtoA, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], nullptr) << "nothing written into a buffer that is too small";
  // Size is both input and output: three handles of room go in, and the size of the two handles
  // written comes back.
  Size = sizeof(Buffer);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gProtoA, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(Buffer[0], H1);
  EXPECT_EQ(Buffer[1], H2);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gUnused, nullptr, &Size, Buffer), EFI_NOT_FOUND);

  // Count and Pool start with values that are not empty, so the 0 and NULL expected after the
  // failure show that the service reset both.
  UINTN Count = 7;
  EFI_HANDLE *Pool = &Buffer[0];
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gUnused, nullptr, &Count, &Pool), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Pool, nullptr);
}

// ---- open records -----------------------------------------------------------------

enum Who { None, Driver1, Driver2, Self, Sibling };

// One row of the open rules: an optional earlier open that must succeed, then the open under test
// with its expected status. The Who values are turned into real handles by Pick when the row runs.
struct OpenCase {
  const char *Name;
  UINT32 PriorAttributes; // 0: no earlier open
  Who PriorAgent;
  Who PriorController;
  UINT32 Attributes;
  Who Agent;
  Who Controller;
  // Passes NULL as the interface pointer itself, which the table allows for
  // EFI_OPEN_PROTOCOL_TEST_PROTOCOL but not for EFI_OPEN_PROTOCOL_GET_PROTOCOL.
  bool NullInterface;
  EFI_STATUS Expected;
};

// Repeating a by-driver open with the same agent and controller gives EFI_ALREADY_STARTED, while
// another agent's driver open gives EFI_ACCESS_DENIED. An exclusive open blocks later driver,
// exclusive and child-controller opens but not a plain get. By-driver with exclusive is the one
// combination accepted; get with by-driver is refused, as is 0x40, the first bit above the defined
// ones.
const OpenCase kOpenCases[] = {
    {"by handle protocol, no agent", 0, None, None, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL, None,
     None, false, EFI_SUCCESS},
    {"get protocol, no agent", 0, None, None, EFI_OPEN_PROTOCOL_GET_PROTOCOL, None, None, false,
     EFI_SUCCESS},
    {"get protocol, NULL interface", 0, None, None, EFI_OPEN_PROTOCOL_GET_PROTOCOL, None, None,
     true, EFI_INVALID_PARAMETER},
    {"test protocol, NULL interface", 0, None, None, EFI_OPEN_PROTOCOL_TEST_PROTOCOL, None, None,
     true, EFI_SUCCESS},
    {"by driver", 0, None, None, EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, Self, false, EFI_SUCCESS},
    {"by driver, no agent", 0, None, None, EFI_OPEN_PROTOCOL_BY_DRIVER, None, Self, false,
     EFI_INVALID_PARAMETER},
    {"by driver, no controller", 0, None, None, EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, None, false,
     EFI_INVALID_PARAMETER},
    {"by driver again, same agent", EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, Self,
     EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, Self, false, EFI_ALREADY_STARTED},
    {"by driver, held by another", EFI_OPEN_PROTOCOL_BY_DRIVER, Driver2, Self,
     EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, Self, false, EFI_ACCESS_DENIED},
    {"by driver, held exclusively", EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver1, None,
     EFI_OPEN_PROTOCOL_BY_DRIVER, Driver1, Self, false, EFI_ACCESS_DENIED},
    {"by driver exclusive again", EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE,
     Driver1, Self, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver1, Self, false,
     EFI_ALREADY_STARTED},
    {"by driver exclusive, driver of another", EFI_OPEN_PROTOCOL_BY_DRIVER, Driver2, Self,
     EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver1, Self, false,
     EFI_ACCESS_DENIED},
    {"exclusive, no controller", 0, None, None, EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver1, None, false,
     EFI_SUCCESS},
    {"exclusive, no agent", 0, None, None, EFI_OPEN_PROTOCOL_EXCLUSIVE, None, None, false,
     EFI_INVALID_PARAMETER},
    {"exclusive, held exclusively", EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver2, None,
     EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver1, None, false, EFI_ACCESS_DENIED},
    {"get protocol, held exclusively", EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver2, None,
     EFI_OPEN_PROTOCOL_GET_PROTOCOL, Driver1, None, false, EFI_SUCCESS},
    {"child controller", 0, None, None, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, Driver1, Sibling,
     false, EFI_SUCCESS},
    {"child controller is the handle", 0, None, None, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER,
     Driver1, Self, false, EFI_INVALID_PARAMETER},
    {"child controller, held exclusively", EFI_OPEN_PROTOCOL_EXCLUSIVE, Driver2, None,
     EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, Driver1, Sibling, false, EFI_ACCESS_DENIED},
    {"no attribute", 0, None, None, 0, None, None, false, EFI_INVALID_PARAMETER},
    {"two attributes", 0, None, None, EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_DRIVER,
     Driver1, Self, false, EFI_INVALID_PARAMETER},
    {"unknown attribute", 0, None, None, 0x40, None, None, false, EFI_INVALID_PARAMETER},
};

TEST_F(ProtocolsTest, OpenProtocolAttributeRules) {
  // Agents and controllers must themselves be valid handles, so three are created with a protocol
  // that is not the one being opened.
  EFI_HANDLE D1 = Install(&gProtoB, &gIfB);
  EFI_HANDLE D2 = Install(&gProtoB, &gIfC);
  EFI_HANDLE Other = Install(&gProtoB, &gIfA);
  for (const OpenCase &C : kOpenCases) {
    SCOPED_TRACE(C.Name);
    // A new handle for every row, so that open records left by one row cannot affect the next.
    EFI_HANDLE H = Install(&gProtoA, &gIfA);
    // Captures H by reference to this iteration's variable, so Self means the handle of the
    // current row.
    auto Pick = [&](Who W) -> EFI_HANDLE {
      switch (W) {
      case Driver1:
        return D1;
      case Driver2:
        return D2;
      case Self:
        return H;
      case Sibling:
        return Other;
      default:
        return nullptr;
      }
    };
    VOID *Interface = nullptr;
    // The earlier open is asserted, since the expected status means nothing without it.
    if (C.PriorAttributes != 0) {
      ASSERT_EQ(Bs->OpenProtocol(H, &gProtoA, &Interface, Pick(C.PriorAgent),
                                 Pick(C.PriorController), C.PriorAttributes),
                EFI_SUCCESS);
    }
    // Reset to an interface that is not the right one, so the check below can tell a correct
    // result from an untouched variable.
    Interface = &gIfC;
    EFI_STATUS Status = Bs->OpenProtocol(H, &gProtoA, C.NullInterface ? nullptr : &Interface,
                                         Pick(C.Agent), Pick(C.Controller), C.Attributes);
    EXPECT_EQ(Status, C.Expected);
    if (!C.NullInterface && C.Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      // EFI_ALREADY_STARTED still hands out the interface, because the agent already holds it.
      // With every other error the output must be set to NULL.
      bool Returned = Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED;
      EXPECT_EQ(Interface, Returned ? (VOID *)&gIfA : nullptr);
    }
  }
}

// A valid handle that lacks the protocol gives EFI_UNSUPPORTED, which callers can tell from the
// EFI_INVALID_PARAMETER for a bad handle. The stale output pointer is cleared here too.
TEST_F(ProtocolsTest, OpenProtocolOfAMissingProtocolIsUnsupported) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  VOID *Interface = &gIfB;
  EXPECT_EQ(
      Bs->OpenProtocol(H, &gProtoB, &Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
      EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(
      Bs->OpenProtocol(H, &gProtoB, nullptr, nullptr, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
      EFI_UNSUPPORTED);
}

// Open records are kept per agent, controller and attributes. The three opens below make two
// records: the repeated get raises one OpenCount to 2, and the by-driver open adds its own entry.
TEST_F(ProtocolsTest, OpenRecordsCountCloseAndPinTheInterface) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  EFI_HANDLE Driver = Install(&gProtoB, &gIfB);
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->OpenProtocol(H, &gProtoA, &Interface, Driver, H, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->OpenProtocol(H, &gProtoA, &Interface, Driver, H, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->OpenProtocol(H, &gProtoA, &Interface, Driver, H, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(H, &gProtoA, &Info, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Info[0].AgentHandle, Driver);
  EXPECT_EQ(Info[0].ControllerHandle, H);
  EXPECT_EQ(Info[0].Attributes, (UINT32)EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EXPECT_EQ(Info[0].OpenCount, 2u);
  EXPECT_EQ(Info[1].Attributes, (UINT32)EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_EQ(Bs->FreePool(Info), EFI_SUCCESS);

  // With these records in place the interface can be neither removed nor replaced. The single
  // forms report EFI_ACCESS_DENIED, the multiple form EFI_INVALID_PARAMETER.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gProtoA, &gIfA), EFI_ACCESS_DENIED);
  EXPECT_EQ(Bs->ReinstallProtocolInterface(H, &gProtoA, &gIfA, &gIfB), EFI_ACCESS_DENIED);
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(H, &gProtoA, &gIfA, nullptr),
            EFI_INVALID_PARAMETER);

  EXPECT_EQ(Bs->CloseProtocol(H, &gProtoA, Driver, Driver), EFI_NOT_FOUND) << "other controller";
  // One close drops every record of this agent and controller, whatever its attributes or
  // OpenCount. The next close therefore finds nothing, and the list below is empty.
  EXPECT_EQ(Bs->CloseProtocol(H, &gProtoA, Driver, H), EFI_SUCCESS);
  EXPECT_EQ(Bs->CloseProtocol(H, &gProtoA, Driver, H), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->OpenProtocolInformation(H, &gProtoA, &Info, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Bs->FreePool(Info), EFI_SUCCESS) << "an empty list still comes in a pool block";
  // The same uninstall that was refused above now succeeds, because nothing holds the interface
  // open.
  EXPECT_EQ(Bs->UninstallProtocolInterface(H, &gProtoA, &gIfA), EFI_SUCCESS);
}

// ---- multiple forms ------------------------------------------------------------------

TEST_F(ProtocolsTest, InstallMultipleIsAllOrNothing) {
  std::vector<uint8_t> Path = MakeDevicePath({AcpiNode(0), PciNode(2, 0)});
  EFI_HANDLE Existing = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Existing, &gEfiDevicePathProtocolGuid,
                                                  Path.data(), &gProtoA, &gIfA, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(Existing, nullptr);

  // Equal bytes at another address: the duplicate check must compare the paths' contents, not
  // their pointers.
  std::vector<uint8_t> Same = Path; // another copy of the same path
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(
                &Handle, &gProtoB, &gIfB, &gEfiDevicePathProtocolGuid, Same.data(), nullptr),
            EFI_ALREADY_STARTED);
  // gProtoB comes first in the list and is valid on its own. The NULL handle and the empty search
  // below show that it was undone when the path was refused.
  EXPECT_EQ(Handle, nullptr);
  EXPECT_EQ(Locate(ByProtocol, &gProtoB), (std::vector<EFI_HANDLE>{}));

  // The second pair fails on the existing handle: the first is not left behind.
  Handle = Existing;
  EXPECT_EQ(
      Bs->InstallMultipleProtocolInterfaces(&Handle, &gProtoB, &gIfB, &gProtoA, &gIfC, nullptr),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handle, Existing);
  EXPECT_EQ(Locate(ByProtocol, &gProtoB), (std::vector<EFI_HANDLE>{}));

  // The list is read in pairs and ends at a NULL in the protocol position. The first NULL here is
  // gMilestone's interface, and only the second ends the list.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gProtoB, &gIfB, &gMilestone, nullptr,
                                                  nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Locate(ByProtocol, &gMilestone), (std::vector<EFI_HANDLE>{Existing}));
}

TEST_F(ProtocolsTest, UninstallMultipleIsAllOrNothing) {
  EFI_HANDLE H = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&H, &gProtoA, &gIfA, &gProtoB, &gIfB, nullptr),
            EFI_SUCCESS);
  // The first pair is right and the second names the wrong interface, so gProtoA must still be
  // there afterwards.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(H, &gProtoA, &gIfA, &gProtoB, &gIfC, nullptr),
            EFI_INVALID_PARAMETER);
  // Each pair would pass a check on its own; the second fails because the first has already used
  // up the protocol.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(H, &gProtoA, &gIfA, &gProtoA, &gIfA, nullptr),
            EFI_INVALID_PARAMETER)
      << "the same pair twice";
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(H, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // If the rollback had put gProtoA back at the end of the handle's list, gProtoB would now come
  // first.
  EXPECT_TRUE(CompareGuid(Guids[0], &gProtoA)) << "install order kept after the failed attempts";
  EXPECT_EQ(Bs->FreePool(Guids), EFI_SUCCESS);

  // The pairs need not follow the install order. Once both are gone, the handle goes with them.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(H, &gProtoB, &gIfB, &gProtoA, &gIfA, nullptr),
            EFI_SUCCESS);
  EXPECT_FALSE(CoreIsValidHandle(H));
}

// ---- LocateDevicePath -------------------------------------------------------------------

TEST_F(ProtocolsTest, LocateDevicePathFindsTheLongestNodePrefix) {
  std::vector<uint8_t> Root = MakeDevicePath({AcpiNode(0)});
  std::vector<uint8_t> Pci = MakeDevicePath({AcpiNode(0), PciNode(0x1F, 2)});
  std::vector<uint8_t> Sata = MakeDevicePath({AcpiNode(0), PciNode(0x1F, 2), SataNode(0)});
  std::vector<uint8_t> Dir =
      MakeDevicePath({AcpiNode(0), PciNode(0x1F, 2), SataNode(1), FilePathNode(u"\\EFI")});
  EFI_HANDLE HRoot = nullptr, HPci = nullptr, HSata = nullptr, HDir = nullptr;
  // Only the root and PCI handles also carry gProtoA, which the second search below depends on.
  Bs->InstallMultipleProtocolInterfaces(&HRoot, &gEfiDevicePathProtocolGuid, Root.data(), &gProtoA,
                                        &gIfA, nullptr);
  Bs->InstallMultipleProtocolInterfaces(&HPci, &gEfiDevicePathProtocolGuid, Pci.data(), &gProtoA,
                                        &gIfA, nullptr);
  Bs->InstallMultipleProtocolInterfaces(&HSata, &gEfiDevicePathProtocolGuid, Sata.data(), nullptr);
  Bs->InstallMultipleProtocolInterfaces(&HDir, &gEfiDevicePathProtocolGuid, Dir.data(), nullptr);

  std::vector<uint8_t> File = MakeDevicePath(
      {AcpiNode(0), PciNode(0x1F, 2), SataNode(0), FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  EFI_DEVICE_PATH_PROTOCOL *Remaining = AsPath(File);
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_SUCCESS);
  // The SATA handle matches three nodes, the PCI handle two and the root one. The directory handle
  // is out because it sits on port 1 while the query names port 0.
  EXPECT_EQ(Device, HSata);
  EXPECT_EQ(DevicePathToText(Remaining), "\\EFI\\BOOT\\BOOTX64.EFI");

  // Among carriers of a given protocol only; the path advances past the match.
  Remaining = AsPath(File);
  ASSERT_EQ(Bs->LocateDevicePath(&gProtoA, &Remaining, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, HPci);
  // The match covers the 12-byte ACPI node and the 6-byte PCI node, so the remaining path starts
  // at byte 18, the SATA node.
  EXPECT_EQ((uint8_t *)Remaining - File.data(), 12 + 6);

  // "\EFI" is a byte prefix of "\EFI\BOOT..." but not a node prefix.
  std::vector<uint8_t> OtherPort =
      MakeDevicePath({AcpiNode(0), PciNode(0x1F, 2), SataNode(1), FilePathNode(u"\\EFI\\BOOT")});
  Remaining = AsPath(OtherPort);
  ASSERT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_SUCCESS);
  // The query names port 1, so the SATA handle on port 0 does not match either, and the PCI handle
  // is the longest one left.
  EXPECT_EQ(Device, HPci);

  // Longer handle paths are compared only as far as the query goes.
  const std::vector<uint8_t> Built = MakeDevicePath({AcpiNode(0)});
  std::vector<uint8_t> JustRoot = Built; // a copy holds no spare capacity for ASan to miss
  Remaining = AsPath(JustRoot);
  ASSERT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_SUCCESS);
  // The other three handles start with the same ACPI node but go on after the query has ended, so
  // they are not prefixes of it.
  EXPECT_EQ(Device, HRoot);
  EXPECT_TRUE(IsDevicePathEnd(Remaining));

  std::vector<uint8_t> Elsewhere = MakeDevicePath({AcpiNode(1)});
  Remaining = AsPath(Elsewhere);
  EXPECT_EQ(Bs->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device), EFI_NOT_FOUND);
  // A failed search leaves the caller's path pointer where it was.
  EXPECT_EQ(Remaining, AsPath(Elsewhere));
  Remaining = AsPath(File);
  EXPECT_EQ(Bs->LocateDevicePath(&gUnused, &Remaining, &Device), EFI_NOT_FOUND);
}

TEST_F(ProtocolsTest, LocateDevicePathStopsAtMalformedNodes) {
  // A handle whose own path continues with a zero-length node neither
  // matches nor sends the walk round in circles.
  std::vector<uint8_t> Bad = AcpiNode(0);
  // Apart from the length, these bytes equal PciNode(1, 0), which the query below contains. A walk
  // that added the length of 0 to its position would never move on, and no end node follows to
  // stop it.
  std::vector<uint8_t> Stuck = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, 0, 0, 1};
  Bad.insert(Bad.end(), Stuck.begin(), Stuck.end());
  Install(&gEfiDevicePathProtocolGuid, Bad.data());
  std::vector<uint8_t> Query = MakeDevicePath({AcpiNode(0), PciNode(1, 0)});
  EXPECT_EQ(LocatePath(Query), EFI_NOT_FOUND);

  // A sound handle path does not match a query that is unsound further on.
  std::vector<uint8_t> Root = MakeDevicePath({AcpiNode(0)});
  Install(&gEfiDevicePathProtocolGuid, Root.data());
  // The same query now succeeds through the sound root handle, so the earlier failure was due to
  // the malformed handle path alone.
  EXPECT_EQ(LocatePath(Query), EFI_SUCCESS);
  // Byte 14 is the low length byte of the second node: 12 bytes of ACPI node plus an offset of 2.
  // A length of 3 is less than the 4-byte header. The root still matches the first node, but the
  // whole query is refused.
  Query[12 + 2] = 3; // the PCI node claims less than its header
  EXPECT_EQ(LocatePath(Query), EFI_NOT_FOUND);
  std::vector<uint8_t> NoEnd;
  // Sound 12-byte nodes with no end node, running at least 64 bytes past the limit. The walk has
  // to stop at kMaxDevicePathBytes, and the extra bytes keep that point inside the vector.
  while (NoEnd.size() < kMaxDevicePathBytes + 64) {
    std::vector<uint8_t> Node = AcpiNode(0);
    NoEnd.insert(NoEnd.end(), Node.begin(), Node.end());
  }
  EXPECT_EQ(LocatePath(NoEnd), EFI_NOT_FOUND);
}

// ---- controllers and bad input ----------------------------------------------------------

TEST_F(ProtocolsTest, ControllersHaveNoDriversToConnect) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  // A valid handle gets EFI_NOT_FOUND because no driver takes it, while disconnecting it succeeds
  // with nothing to do.
  EXPECT_EQ(Bs->ConnectController(H, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->DisconnectController(H, nullptr, nullptr), EFI_SUCCESS);
  // Its address is a non-NULL pointer that was never a handle, so it must be refused by looking it
  // up and not by a NULL check.
  int Junk = 0;
  EXPECT_EQ(Bs->ConnectController(&Junk, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->DisconnectController(&Junk, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The controller is valid here; the driver handle is the bad argument.
  EXPECT_EQ(Bs->DisconnectController(H, &Junk, nullptr), EFI_INVALID_PARAMETER);
}

// Runs a table of calls with a bad argument and expects EFI_INVALID_PARAMETER from each, then
// checks that none of the refused calls left anything in the database.
TEST_F(ProtocolsTest, BadInputIsRefused) {
  EFI_HANDLE H = Install(&gProtoA, &gIfA);
  EFI_HANDLE Dead = Install(&gProtoB, &gIfB);
  // Removing its only protocol ends the handle, but Dead keeps the old value and stands for a
  // stale handle in the table.
  ASSERT_EQ(Bs->UninstallProtocolInterface(Dead, &gProtoB, &gIfB), EFI_SUCCESS);
  int Junk[16] = {};
  EFI_HANDLE MadeUp = &Junk;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nop, nullptr, &Event), EFI_SUCCESS);
  EFI_EVENT Closed = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nop, nullptr, &Closed), EFI_SUCCESS);
  // Closed keeps its old value in the same way and serves as the stale event.
  ASSERT_EQ(Bs->CloseEvent(Closed), EFI_SUCCESS);

  VOID *Interface = nullptr;
  VOID *Registration = nullptr;
  EFI_HANDLE Handles[4];
  // Large enough for any result here, so a call cannot fail merely for lack of room.
  UINTN Size = sizeof(Handles);
  UINTN Count = 0;
  EFI_HANDLE *HandleBuffer = nullptr;
  EFI_GUID **Guids = nullptr;
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  std::vector<uint8_t> Path = MakeDevicePath({AcpiNode(0)});
  EFI_DEVICE_PATH_PROTOCOL *PathPtr = AsPath(Path);
  EFI_DEVICE_PATH_PROTOCOL *NullPath = nullptr;
  // Shared by the install rows that ask for a new handle. It must still be NULL after the loop.
  EFI_HANDLE Fresh = nullptr;
  EFI_HANDLE Device = nullptr;

  // The lambdas capture by reference and run only in the loop below, so they see the variables as
  // earlier rows have left them.
  struct Case {
    const char *Name;
    std::function<EFI_STATUS()> Call;
  };
  const Case Cases[] = {
      {"install, NULL handle pointer",
       [&] {
         return Bs->InstallProtocolInterface(nullptr, &gProtoB, EFI_NATIVE_INTERFACE, &gIfB);
       }},
      {"install, NULL protocol",
       [&] { return Bs->InstallProtocolInterface(&Fresh, nullptr, EFI_NATIVE_INTERFACE, &gIfB); }},
      {"install, not native",
       [&] {
         // Any interface type other than EFI_NATIVE_INTERFACE is refused.
         return Bs->InstallProtocolInterface(&Fresh, &gProtoB, (EFI_INTERFACE_TYPE)1, &gIfB);
       }},
      {"install, dead handle",
       [&] { return Bs->InstallProtocolInterface(&Dead, &gProtoB, EFI_NATIVE_INTERFACE, &gIfB); }},
      {"install, made-up handle",
       [&] {
         return Bs->InstallProtocolInterface(&MadeUp, &gProtoB, EFI_NATIVE_INTERFACE, &gIfB);
       }},
      {"reinstall, made-up handle",
       [&] { return Bs->ReinstallProtocolInterface(MadeUp, &gProtoA, &gIfA, &gIfB); }},
      {"reinstall, NULL protocol",
       [&] { return Bs->ReinstallProtocolInterface(H, nullptr, &gIfA, &gIfB); }},
      {"uninstall, dead handle",
       [&] { return Bs->UninstallProtocolInterface(Dead, &gProtoB, &gIfB); }},
      {"uninstall, NULL protocol",
       [&] { return Bs->UninstallProtocolInterface(H, nullptr, &gIfA); }},
      {"handle protocol, made-up handle",
       [&] { return Bs->HandleProtocol(MadeUp, &gProtoA, &Interface); }},
      {"handle protocol, NULL handle",
       [&] { return Bs->HandleProtocol(nullptr, &gProtoA, &Interface); }},
      {"handle protocol, NULL protocol",
       [&] { return Bs->HandleProtocol(H, nullptr, &Interface); }},
      {"handle protocol, NULL interface", [&] { return Bs->HandleProtocol(H, &gProtoA, nullptr); }},
      {"register notify, NULL protocol",
       [&] { return Bs->RegisterProtocolNotify(nullptr, Event, &Registration); }},
      {"register notify, NULL event",
       [&] { return Bs->RegisterProtocolNotify(&gProtoA, nullptr, &Registration); }},
      {"register notify, closed event",
       [&] { return Bs->RegisterProtocolNotify(&gProtoA, Closed, &Registration); }},
      {"register notify, NULL registration",
       [&] { return Bs->RegisterProtocolNotify(&gProtoA, Event, nullptr); }},
      {"locate handle, NULL size",
       [&] { return Bs->LocateHandle(AllHandles, nullptr, nullptr, nullptr, Handles); }},
      {"locate handle, NULL buffer",
       [&] { return Bs->LocateHandle(AllHandles, nullptr, nullptr, &Size, nullptr); }},
      {"locate handle, by protocol without one",
       [&] { return Bs->LocateHandle(ByProtocol, nullptr, nullptr, &Size, Handles); }},
      {"locate handle, NULL key",
       [&] { return Bs->LocateHandle(ByRegisterNotify, nullptr, nullptr, &Size, Handles); }},
      {"locate handle, made-up key",
       [&] { return Bs->LocateHandle(ByRegisterNotify, nullptr, &Junk, &Size, Handles); }},
      {"locate handle, bad search type",
       [&] {
         // The search types run from 0 to 2, so 3 is the first value outside them.
         return Bs->LocateHandle((EFI_LOCATE_SEARCH_TYPE)3, nullptr, nullptr, &Size, Handles);
       }},
      {"locate handle buffer, NULL count",
       [&] {
         return Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, nullptr, &HandleBuffer);
       }},
      {"locate handle buffer, NULL buffer",
       [&] { return Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, nullptr); }},
      {"locate protocol, NULL protocol",
       [&] { return Bs->LocateProtocol(nullptr, nullptr, &Interface); }},
      {"locate protocol, NULL interface",
       [&] { return Bs->LocateProtocol(&gProtoA, nullptr, nullptr); }},
      {"locate device path, NULL protocol",
       [&] { return Bs->LocateDevicePath(nullptr, &PathPtr, &Device); }},
      {"locate device path, NULL path",
       [&] { return Bs->LocateDevicePath(&gProtoA, nullptr, &Device); }},
      {"locate device path, NULL *path",
       [&] { return Bs->LocateDevicePath(&gProtoA, &NullPath, &Device); }},
      {"locate device path, NULL device",
       [&] { return Bs->LocateDevicePath(&gProtoA, &PathPtr, nullptr); }},
      {"open, dead handle",
       [&] {
         // gProtoB is the protocol Dead used to carry, so the refusal has to come from the handle
         // and not from a missing protocol.
         return Bs->OpenProtocol(Dead, &gProtoB, &Interface, nullptr, nullptr,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL);
       }},
      {"open, NULL protocol",
       [&] {
         return Bs->OpenProtocol(H, nullptr, &Interface, nullptr, nullptr,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL);
       }},
      {"open by driver, made-up agent",
       [&] {
         // The handle, protocol and controller are good; only the agent is not a known handle.
         return Bs->OpenProtocol(H, &gProtoA, &Interface, MadeUp, H, EFI_OPEN_PROTOCOL_BY_DRIVER);
       }},
      {"close, made-up handle", [&] { return Bs->CloseProtocol(MadeUp, &gProtoA, H, nullptr); }},
      {"close, NULL agent", [&] { return Bs->CloseProtocol(H, &gProtoA, nullptr, nullptr); }},
      {"close, dead controller", [&] { return Bs->CloseProtocol(H, &gProtoA, H, Dead); }},
      {"close, NULL protocol", [&] { return Bs->CloseProtocol(H, nullptr, H, nullptr); }},
      {"open information, made-up handle",
       [&] { return Bs->OpenProtocolInformation(MadeUp, &gProtoA, &Info, &Count); }},
      {"open information, NULL buffer",
       [&] { return Bs->OpenProtocolInformation(H, &gProtoA, nullptr, &Count); }},
      {"open information, NULL count",
       [&] { return Bs->OpenProtocolInformation(H, &gProtoA, &Info, nullptr); }},
      {"protocols per handle, dead handle",
       [&] { return Bs->ProtocolsPerHandle(Dead, &Guids, &Count); }},
      {"protocols per handle, NULL buffer",
       [&] { return Bs->ProtocolsPerHandle(H, nullptr, &Count); }},
      {"protocols per handle, NULL count",
       [&] { return Bs->ProtocolsPerHandle(H, &Guids, nullptr); }},
      {"install multiple, NULL handle pointer",
       [&] { return Bs->InstallMultipleProtocolInterfaces(nullptr, &gProtoB, &gIfB, nullptr); }},
      {"install multiple, made-up handle",
       [&] { return Bs->InstallMultipleProtocolInterfaces(&MadeUp, &gProtoB, &gIfB, nullptr); }},
      {"install multiple, same protocol twice",
       [&] {
         // The first pair could be installed on its own, so Fresh staying NULL also shows that the
         // handle made for it was taken back.
         return Bs->InstallMultipleProtocolInterfaces(&Fresh, &gProtoB, &gIfB, &gProtoB, &gIfC,
                                                      nullptr);
       }},
      {"uninstall multiple, made-up handle",
       [&] { return Bs->UninstallMultipleProtocolInterfaces(MadeUp, &gProtoA, &gIfA, nullptr); }},
      {"uninstall multiple, missing pair",
       [&] { return Bs->UninstallMultipleProtocolInterfaces(H, &gProtoB, &gIfB, nullptr); }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Call(), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(Fresh, nullptr) << "no failed install made a handle";
  // H is the only survivor: Dead was removed before the table ran, and no refused call added a
  // handle.
  EXPECT_EQ(Locate(AllHandles, nullptr), (std::vector<EFI_HANDLE>{H}));
  // Created directly and not through Watch, so TearDown does not know about it.
  Bs->CloseEvent(Event);
}

} // namespace
} // namespace sim
