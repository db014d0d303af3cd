// The keyboard: one buffer behind Simple Text Input, Simple Text Input Ex and
// the firmware key-code protocol. A read takes the oldest record; records of
// a modifier or lock pressed alone are state-only and only the key-code
// protocol (and Input Ex with the key state exposed) delivers them.
//
// Script keys are held back and released into the buffer one at a time: the
// next one only after a read (or a wait) has found the buffer empty, so a
// consumer that drains type-ahead keys after each read still sees every
// scripted key, as it would see a person's.
#include "sim/console/ConsoleInternal.h"

#include <cstring>
#include <list>
#include <memory>

namespace sim {

namespace {

// PushKey and PushRawKey check this limit. ReleaseHeld needs no check because it delivers only
// into an empty buffer, and Held itself may grow past it.
constexpr size_t kBufferSize = 32;

enum CONSUMER { ConsumerPlain, ConsumerEx, ConsumerCode, ConsumerCount };

// FromScript tells Take and ResetBuffer whether removing the entry lowers ScriptOutstanding.
struct KEY_ENTRY {
  KEY_RECORD Key;
  bool FromScript;
};

// Kind decides which of the two function pointers is set; the other is null. The address of this
// object is the handle the caller gets, so the list keeps it behind a unique_ptr and it must not
// move while registered.
struct KEY_NOTIFY {
  CONSUMER Kind;
  KEY_RECORD Wanted; // only the EFI_KEY_DATA part for Input Ex registrations
  EFI_KEY_NOTIFY_FUNCTION ExFunction;
  ORN_KEY_CODE_NOTIFY_FUNCTION CodeFunction;
};

struct KEYBOARD {
  bool Installed = false;
  std::deque<KEY_ENTRY> Buffer;
  // Keys waiting their turn. Reads and wait events look only at Buffer, so a key here is invisible
  // until ReleaseHeld moves it over.
  std::deque<KEY_ENTRY> Held;
  // Set by a successful read and cleared once the buffer is found empty or is reset. While it is
  // set, ReleaseHeld does nothing.
  bool JustRead = false;
  UINT8 Locks = 0;
  bool Exposed = false;
  // ScriptAdvance starts no further step while this is above zero. It covers keys in Held as well
  // as those released but not yet read.
  size_t ScriptOutstanding = 0;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL In = {};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL InEx = {};
  ORN_KEY_CODE_PROTOCOL Code = {};
  std::list<std::unique_ptr<KEY_NOTIFY>> Notifies;
};

KEYBOARD mKeys;
// Scripts outlive one boot; held keys wait for the next keyboard.
std::deque<KEY_ENTRY> mHeldAcrossBoots;

bool IsStateOnly(const KEY_RECORD &Key) {
  return Key.ScanCode == 0 && Key.UnicodeChar == 0;
}

// A lock key that also carries a scan code or character does not count as one, and the position is
// looked at only when it is marked valid.
bool IsLockKey(const KEY_RECORD &Key) {
  return IsStateOnly(Key) && Key.KeyPositionValid &&
         (Key.KeyPosition == EfiKeyCapsLock || Key.KeyPosition == EfiKeyNLck ||
          Key.KeyPosition == EfiKeySLck);
}

bool Skips(CONSUMER Kind, const KEY_RECORD &Key) {
  if (!IsStateOnly(Key)) {
    return false;
  }
  return Kind == ConsumerPlain || (Kind == ConsumerEx && !mKeys.Exposed);
}

// Shift and toggle state are compared only if the registration marks them valid, so one for 'x'
// with a zero shift state matches 'x' whatever modifiers are down. The exposed bit is masked out
// of the toggle comparison. Key position plays no part.
bool Matches(const KEY_NOTIFY &Notify, const KEY_RECORD &Key) {
  if (Notify.Wanted.ScanCode != Key.ScanCode || Notify.Wanted.UnicodeChar != Key.UnicodeChar) {
    return false;
  }
  if ((Notify.Wanted.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      Notify.Wanted.KeyShiftState != Key.KeyShiftState) {
    return false;
  }
  if ((Notify.Wanted.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      (Notify.Wanted.KeyToggleState & ~EFI_KEY_STATE_EXPOSED) !=
          (Key.KeyToggleState & ~EFI_KEY_STATE_EXPOSED)) {
    return false;
  }
  return true;
}

EFI_KEY_DATA ToKeyData(const KEY_RECORD &Key) {
  EFI_KEY_DATA Data = {};
  Data.Key.ScanCode = Key.ScanCode;
  Data.Key.UnicodeChar = Key.UnicodeChar;
  Data.KeyState.KeyShiftState = Key.KeyShiftState;
  Data.KeyState.KeyToggleState = Key.KeyToggleState;
  return Data;
}

// The key goes down: locks toggle, the keyboard's state is stamped in, the
// notifications registered for it run.
void Deliver(KEY_ENTRY Entry) {
  // A reference into the by-value parameter: the changes below reach the copy that is buffered,
  // not the caller's record.
  KEY_RECORD &Key = Entry.Key;
  if (IsLockKey(Key)) {
    UINT8 Bit = Key.KeyPosition == EfiKeyCapsLock ? EFI_CAPS_LOCK_ACTIVE
                : Key.KeyPosition == EfiKeyNLck   ? EFI_NUM_LOCK_ACTIVE
                                                  : EFI_SCROLL_LOCK_ACTIVE;
    // Toggled before the state is stamped, so the lock key's own record already shows the new
    // state. Pressing Caps Lock twice sets the bit and clears it again.
    mKeys.Locks ^= Bit;
  }
  // Caps Lock swaps case instead of forcing capitals: 'a' becomes 'A', and an 'A' typed with Shift
  // becomes 'a'. It runs before the matching below, so with Caps Lock on, a plain 'a' key runs the
  // registrations for 'A'.
  if ((mKeys.Locks & EFI_CAPS_LOCK_ACTIVE) && Key.UnicodeChar < 0x80) {
    CHAR16 C = Key.UnicodeChar;
    if (C >= u'a' && C <= u'z') {
      Key.UnicodeChar = (CHAR16)(C - u'a' + u'A');
    } else if (C >= u'A' && C <= u'Z') {
      Key.UnicodeChar = (CHAR16)(C - u'A' + u'a');
    }
  }
  // Of the incoming toggle state only the exposed bit survives; the lock bits come from the
  // keyboard. An exposed record (0x40) with Caps Lock on (0x04) becomes 0x40 | 0x80 | 0x04 = 0xC4.
  Key.KeyToggleState =
      (UINT8)((Key.KeyToggleState & EFI_KEY_STATE_EXPOSED) | EFI_TOGGLE_STATE_VALID | mKeys.Locks);
  // Buffered before the notifications run, so a callback that reads the keyboard can already take
  // this key.
  mKeys.Buffer.push_back(Entry);
  // A notification may register or unregister others: walk a snapshot.
  std::vector<KEY_NOTIFY *> Due;
  for (auto &Notify : mKeys.Notifies) {
    if (Matches(*Notify, Key)) {
      Due.push_back(Notify.get());
    }
  }
  for (KEY_NOTIFY *Notify : Due) {
    // A fresh copy for each callback, so whatever one writes into its record reaches neither the
    // next callback nor the buffer.
    KEY_RECORD Copy = Key;
    if (Notify->Kind == ConsumerCode) {
      Copy.KeyToggleState |= EFI_KEY_STATE_EXPOSED;
      Notify->CodeFunction(&Copy);
    } else {
      EFI_KEY_DATA Data = ToKeyData(Copy);
      Notify->ExFunction(&Data);
    }
  }
}

// With A and B queued, A is released at once. The first read returns A, the second finds the
// buffer empty, releases B and reports no key, and the third returns B. That empty answer is what
// lets a drain loop end between two scripted keys.
void ReleaseHeld() {
  if (mKeys.JustRead || !mKeys.Buffer.empty() || mKeys.Held.empty()) {
    return;
  }
  KEY_ENTRY Entry = mKeys.Held.front();
  // Removed before Deliver, whose callbacks may read the keyboard and come back here; the same key
  // would otherwise be released twice.
  mKeys.Held.pop_front();
  Deliver(Entry);
}

void SeenEmpty() {
  mKeys.JustRead = false;
  ReleaseHeld();
}

// Shared by the three read calls. Out is written only when a key is returned. While input is
// locked the buffer and JustRead stay as they are, so no held key is released by the attempt.
bool Take(CONSUMER Kind, KEY_RECORD *Out) {
  ConsolePoll();
  if (ConsoleInputLocked()) {
    return false;
  }
  for (;;) {
    if (mKeys.Buffer.empty()) {
      SeenEmpty();
      return false;
    }
    KEY_ENTRY Entry = mKeys.Buffer.front();
    mKeys.Buffer.pop_front();
    if (Entry.FromScript && mKeys.ScriptOutstanding > 0) {
      mKeys.ScriptOutstanding--;
    }
    // A skipped record is consumed, not put back: all three protocols drain one buffer, so a plain
    // read also removes state-only records the key-code protocol could have had.
    if (Skips(Kind, Entry.Key)) {
      continue;
    }
    *Out = Entry.Key;
    if (Kind == ConsumerCode) {
      Out->KeyToggleState |= EFI_KEY_STATE_EXPOSED;
    } else if (Kind == ConsumerEx && !mKeys.Exposed) {
      Out->KeyToggleState &= (UINT8)~EFI_KEY_STATE_EXPOSED;
    }
    // Must come before ScriptAdvance. Keys queued there go through ReleaseHeld, which would
    // otherwise put the first of them into the buffer this read has just emptied, where a drain
    // loop would swallow it.
    mKeys.JustRead = true;
    if (Entry.FromScript && mKeys.ScriptOutstanding == 0) {
      // The script's next step starts the moment its keys have been read;
      // keys it queues wait for the next read that finds the buffer empty.
      ScriptAdvance();
    }
    return true;
  }
}

bool HasFor(CONSUMER Kind) {
  for (const KEY_ENTRY &Entry : mKeys.Buffer) {
    if (!Skips(Kind, Entry.Key)) {
      return true;
    }
  }
  return false;
}

// Held is left alone, so a firmware reset discards only what was already readable. Nothing is
// released here; the next key comes when a read or wait finds the buffer empty.
void ResetBuffer() {
  for (const KEY_ENTRY &Entry : mKeys.Buffer) {
    if (Entry.FromScript && mKeys.ScriptOutstanding > 0) {
      mKeys.ScriptOutstanding--;
    }
  }
  mKeys.Buffer.clear();
  mKeys.JustRead = false;
}

// One wait notification per consumer; the context is the CONSUMER value.
VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context) {
  CONSUMER Kind = (CONSUMER)(uintptr_t)Context;
  ConsolePoll();
  // Release first, then look: a held key freed by this check can signal the event in the same
  // pass, whereas Take reports no key on the call that frees one.
  if (mKeys.Buffer.empty()) {
    SeenEmpty();
  }
  if (HasFor(Kind)) {
    BootServices()->SignalEvent(Event);
  }
}

// ---- Simple Text Input -----------------------------------------------------------

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN) {
  if (This != &mKeys.In) {
    return EFI_INVALID_PARAMETER;
  }
  ResetBuffer();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (This != &mKeys.In || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_RECORD Record;
  if (!Take(ConsumerPlain, &Record)) {
    return EFI_NOT_READY;
  }
  Key->ScanCode = Record.ScanCode;
  Key->UnicodeChar = Record.UnicodeChar;
  return EFI_SUCCESS;
}

// ---- Simple Text Input Ex --------------------------------------------------------

EFI_STATUS EFIAPI ExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN) {
  if (This != &mKeys.InEx) {
    return EFI_INVALID_PARAMETER;
  }
  ResetBuffer();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                    EFI_KEY_DATA *KeyData) {
  if (This != &mKeys.InEx || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_RECORD Record;
  if (!Take(ConsumerEx, &Record)) {
    return EFI_NOT_READY;
  }
  *KeyData = ToKeyData(Record);
  return EFI_SUCCESS;
}

// Locks are replaced, not merged: 0xC2 (valid, exposed, Num Lock) also turns Caps Lock and Scroll
// Lock off. Without the valid bit nothing changes. The result is shared, so a change through one
// protocol affects readers of the others.
EFI_STATUS SetToggleState(const EFI_KEY_TOGGLE_STATE *State) {
  if (State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*State & EFI_TOGGLE_STATE_VALID) == 0) {
    return EFI_UNSUPPORTED;
  }
  mKeys.Locks =
      (UINT8)(*State & (EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE));
  mKeys.Exposed = (*State & EFI_KEY_STATE_EXPOSED) != 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  if (This != &mKeys.InEx) {
    return EFI_INVALID_PARAMETER;
  }
  return SetToggleState(State);
}

// Registering the same key and function again returns the first handle and frees the new object.
// There is no use count, so one Unregister ends it for both callers.
EFI_STATUS Register(std::unique_ptr<KEY_NOTIFY> Notify, VOID **Handle) {
  for (auto &Existing : mKeys.Notifies) {
    if (Existing->Kind == Notify->Kind && Existing->ExFunction == Notify->ExFunction &&
        Existing->CodeFunction == Notify->CodeFunction &&
        std::memcmp(&Existing->Wanted, &Notify->Wanted, sizeof(KEY_RECORD)) == 0) {
      *Handle = Existing.get();
      return EFI_SUCCESS;
    }
  }
  *Handle = Notify.get();
  // The handle is taken before this move, after which Notify is null.
  mKeys.Notifies.push_back(std::move(Notify));
  return EFI_SUCCESS;
}

// Handle is only compared as a pointer until it is found in the list. The Kind check stops one
// protocol from removing a registration made through the other.
EFI_STATUS Unregister(CONSUMER Kind, VOID *Handle) {
  for (auto It = mKeys.Notifies.begin(); It != mKeys.Notifies.end(); ++It) {
    if (It->get() == Handle && (*It)->Kind == Kind) {
      mKeys.Notifies.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI ExRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                      EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function,
                                      VOID **Handle) {
  if (This != &mKeys.InEx || KeyData == nullptr || Function == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Notify = std::make_unique<KEY_NOTIFY>();
  // Register compares Wanted byte by byte, so fields Input Ex does not supply, and any padding,
  // have to be zero for duplicates to be recognised.
  std::memset(&Notify->Wanted, 0, sizeof(KEY_RECORD));
  Notify->Kind = ConsumerEx;
  Notify->Wanted.ScanCode = KeyData->Key.ScanCode;
  Notify->Wanted.UnicodeChar = KeyData->Key.UnicodeChar;
  Notify->Wanted.KeyShiftState = KeyData->KeyState.KeyShiftState;
  Notify->Wanted.KeyToggleState = KeyData->KeyState.KeyToggleState;
  Notify->ExFunction = Function;
  Notify->CodeFunction = nullptr;
  return Register(std::move(Notify), Handle);
}

EFI_STATUS EFIAPI ExUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *Handle) {
  if (This != &mKeys.InEx || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Unregister(ConsumerEx, Handle);
}

// ---- key-code protocol -------------------------------------------------------------

EFI_STATUS EFIAPI CodeReset(ORN_KEY_CODE_PROTOCOL *This, BOOLEAN) {
  if (This != &mKeys.Code) {
    return EFI_INVALID_PARAMETER;
  }
  ResetBuffer();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CodeReadKey(ORN_KEY_CODE_PROTOCOL *This, KEY_RECORD *Key) {
  if (This != &mKeys.Code || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Take(ConsumerCode, Key) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI CodeSetState(ORN_KEY_CODE_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  if (This != &mKeys.Code) {
    return EFI_INVALID_PARAMETER;
  }
  return SetToggleState(State);
}

EFI_STATUS EFIAPI CodeRegisterKeyNotify(ORN_KEY_CODE_PROTOCOL *This, KEY_RECORD *Key,
                                        ORN_KEY_CODE_NOTIFY_FUNCTION Function, VOID **Handle) {
  if (This != &mKeys.Code || Key == nullptr || Function == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Notify = std::make_unique<KEY_NOTIFY>();
  // The caller's key position is not carried over, so two registrations that differ only in
  // position share one handle.
  std::memset(&Notify->Wanted, 0, sizeof(KEY_RECORD));
  Notify->Kind = ConsumerCode;
  Notify->Wanted.ScanCode = Key->ScanCode;
  Notify->Wanted.UnicodeChar = Key->UnicodeChar;
  Notify->Wanted.KeyShiftState = Key->KeyShiftState;
  Notify->Wanted.KeyToggleState = Key->KeyToggleState;
  Notify->ExFunction = nullptr;
  Notify->CodeFunction = Function;
  return Register(std::move(Notify), Handle);
}

EFI_STATUS EFIAPI CodeUnregisterKeyNotify(ORN_KEY_CODE_PROTOCOL *This, VOID *Handle) {
  if (This != &mKeys.Code || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Unregister(ConsumerCode, Handle);
}

EFI_STATUS Install(EFI_HANDLE *Handle, EFI_GUID *Guid, VOID *Interface) {
  return BootServices()->InstallProtocolInterface(Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
}

} // namespace

EFI_STATUS TextInInstall(EFI_HANDLE *Handle, bool KeyCodeProtocol) {
  mKeys.In = {};
  mKeys.InEx = {};
  mKeys.Code = {};
  mKeys.Buffer.clear();
  // Takes over keys left from the last boot and those queued while no keyboard was installed. The
  // latter were not counted when queued, so the count is set from the queue here.
  mKeys.Held = mHeldAcrossBoots;
  mHeldAcrossBoots.clear();
  mKeys.ScriptOutstanding = mKeys.Held.size();
  mKeys.JustRead = false;
  mKeys.Locks = 0;
  mKeys.Exposed = false;
  mKeys.Notifies.clear();

  mKeys.In.Reset = InReset;
  mKeys.In.ReadKeyStroke = InReadKeyStroke;
  mKeys.InEx.Reset = ExReset;
  mKeys.InEx.ReadKeyStrokeEx = ExReadKeyStrokeEx;
  mKeys.InEx.SetState = ExSetState;
  mKeys.InEx.RegisterKeyNotify = ExRegisterKeyNotify;
  mKeys.InEx.UnregisterKeyNotify = ExUnregisterKeyNotify;
  mKeys.Code.Reset = CodeReset;
  mKeys.Code.ReadKey = CodeReadKey;
  mKeys.Code.SetState = CodeSetState;
  mKeys.Code.RegisterKeyNotify = CodeRegisterKeyNotify;
  mKeys.Code.UnregisterKeyNotify = CodeUnregisterKeyNotify;

  EFI_STATUS Status =
      CreateWaitEvent(WaitNotify, (VOID *)(uintptr_t)ConsumerPlain, &mKeys.In.WaitForKey);
  if (!EFI_ERROR(Status)) {
    Status = CreateWaitEvent(WaitNotify, (VOID *)(uintptr_t)ConsumerEx, &mKeys.InEx.WaitForKeyEx);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreateWaitEvent(WaitNotify, (VOID *)(uintptr_t)ConsumerCode, &mKeys.Code.WaitForKey);
  }
  if (!EFI_ERROR(Status)) {
    Status = Install(Handle, &gEfiSimpleTextInProtocolGuid, &mKeys.In);
  }
  if (!EFI_ERROR(Status)) {
    Status = Install(Handle, &gEfiSimpleTextInputExProtocolGuid, &mKeys.InEx);
  }
  if (!EFI_ERROR(Status) && KeyCodeProtocol) {
    Status = Install(Handle, &gOrnKeyCodeProtocolGuid, &mKeys.Code);
  }
  // Set even on failure, because TextInShutdown uninstalls protocols only when it is set. That
  // call undoes a partial install and puts the held keys back for the next attempt.
  mKeys.Installed = true;
  if (EFI_ERROR(Status)) {
    TextInShutdown(*Handle);
  }
  return Status;
}

// A null handle skips the uninstalls, but events are still closed and the queues emptied.
void TextInShutdown(EFI_HANDLE Handle) {
  if (mKeys.Installed && Handle != nullptr) {
    EFI_BOOT_SERVICES *Bs = BootServices();
    // Protocols that never got installed are simply not found.
    Bs->UninstallProtocolInterface(Handle, &gOrnKeyCodeProtocolGuid, &mKeys.Code);
    Bs->UninstallProtocolInterface(Handle, &gEfiSimpleTextInputExProtocolGuid, &mKeys.InEx);
    Bs->UninstallProtocolInterface(Handle, &gEfiSimpleTextInProtocolGuid, &mKeys.In);
  }
  EFI_EVENT *Events[] = {&mKeys.In.WaitForKey, &mKeys.InEx.WaitForKeyEx, &mKeys.Code.WaitForKey};
  for (EFI_EVENT *Event : Events) {
    if (*Event != nullptr) {
      BootServices()->CloseEvent(*Event);
      *Event = nullptr;
    }
  }
  // Only unreleased keys outlive the boot; those already in Buffer go with it. ScriptDetach reads
  // ScriptOutstanding, so it has to run before the count is zeroed below.
  mHeldAcrossBoots = mKeys.Held;
  mKeys.Held.clear();
  mKeys.Buffer.clear();
  mKeys.Notifies.clear();
  mKeys.ScriptOutstanding = 0;
  mKeys.Installed = false;
}

EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextInProtocol() {
  return &mKeys.In;
}

void QueueScriptKey(const KEY_RECORD &Key) {
  if (!mKeys.Installed) {
    mHeldAcrossBoots.push_back({Key, true});
    return;
  }
  mKeys.Held.push_back({Key, true});
  // Counted before the release, since a callback run by Deliver may read the key at once and Take
  // must find it in the count.
  mKeys.ScriptOutstanding++;
  ReleaseHeld();
}

size_t ScriptKeysOutstanding() {
  return mKeys.ScriptOutstanding;
}

// Script keys already in Buffer stay there and stay counted. With 5 outstanding and 4 of them
// held, 1 remains; ScriptDetach uses that drop of 4 to learn how many keys to hand on.
void DropScriptKeys() {
  mHeldAcrossBoots.clear();
  size_t Held = mKeys.Held.size();
  mKeys.Held.clear();
  mKeys.ScriptOutstanding = mKeys.ScriptOutstanding > Held ? mKeys.ScriptOutstanding - Held : 0;
}

// Goes straight into the buffer, ahead of anything in Held. With 32 entries waiting the key is
// refused and the caller gets false.
bool PushKey(const KEY_RECORD &Key) {
  if (!mKeys.Installed || mKeys.Buffer.size() >= kBufferSize) {
    return false;
  }
  Deliver({Key, false});
  return true;
}

// Registered notifications do not run for it either, and a lock key pushed this way toggles
// nothing.
bool PushRawKey(const KEY_RECORD &Key) {
  if (!mKeys.Installed || mKeys.Buffer.size() >= kBufferSize) {
    return false;
  }
  // Not stamped with the keyboard's state: the record arrives exactly as given.
  mKeys.Buffer.push_back({Key, false});
  return true;
}

// Waits in the same one-at-a-time queue as script keys but does not raise ScriptOutstanding. It
// has no size limit, so false means there is no keyboard.
bool TypeKey(const KEY_RECORD &Key) {
  if (!mKeys.Installed) {
    return false;
  }
  mKeys.Held.push_back({Key, false});
  ReleaseHeld();
  return true;
}

size_t PendingKeys() {
  return mKeys.Buffer.size() + mKeys.Held.size();
}

} // namespace sim
