// Shared between the files of sim/console only.
#pragma once

#include <deque>
#include <string>

#include "sim/console/Console.h"
#include "sim/core/SimCore.h"

namespace sim {

// TextOut.cpp
EFI_STATUS TextOutInstall(const ConsoleOptions &Options, EFI_HANDLE *Handle);
void TextOutShutdown(EFI_HANDLE Handle);
/// Console control switched the screen: text is drawn into the frame buffer
/// only while the text screen is shown.
void TextOutSetGraphicsMode(bool Graphics);
/// Paints every cell again on the next change (the frame buffer was cleared).
void TextOutInvalidatePainting();
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErrProtocol();

// TextRender.cpp: draws one cell (a wide one covers two) of a Columns x Rows
// text screen, centred in the frame buffer; Cursor adds the underline.
void RenderTextCell(uint32_t Columns, uint32_t Rows, uint32_t Column, uint32_t Row,
                    const TextCell &Cell, bool Cursor);
/// The 16 text colours as 0x00RRGGBB.
uint32_t TextColour(uint32_t Index);

// Mirror.cpp: the text screen on a terminal.
void MirrorStart(FILE *Out, uint32_t Columns, uint32_t Rows);
void MirrorStop();
bool MirrorActive();
/// Rewrites the rows whose cells differ from what the terminal shows.
void MirrorUpdate(const std::vector<TextCell> &Cells, uint32_t Columns, uint32_t Rows);

// TextIn.cpp
EFI_STATUS TextInInstall(EFI_HANDLE *Handle, bool KeyCodeProtocol);
void TextInShutdown(EFI_HANDLE Handle);
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextInProtocol();
/// A script key: held back until the keyboard buffer is empty and a read has
/// seen it empty, so keys arrive one per read as they would from a person.
void QueueScriptKey(const KEY_RECORD &Key);
/// Script keys not yet read by the firmware's consumers.
size_t ScriptKeysOutstanding();
/// Forgets the script keys not yet released (a script was replaced or cleared).
void DropScriptKeys();
/// The records of the keys a person presses for Name (a modifier alone, a
/// key with modifiers) — used by ParseKeyName and the window.
bool LookupKeyName(const std::string &Name, KEY_RECORD *Key);

// Pointer.cpp
EFI_STATUS PointerInstall(EFI_HANDLE *Handle, uint64_t PollPassTime);
void PointerShutdown(EFI_HANDLE Handle);
/// A scripted move: queued as a change of its own, never merged with the next.
void PointerMoveQueued(int32_t X, int32_t Y);
bool PointerCursorVisible();
/// True while queued reports wait for a firmware pointer protocol that is still
/// reading the device (one report per read), so a script's next step waits too.
bool PointerReportsAwaitReader();

// Script.cpp: the player, attached to a core while the consoles are installed.
void ScriptAttach();
void ScriptDetach();
/// Runs the steps that are due.
void ScriptAdvance();

// Console.cpp
/// Creates a notify-wait event of the consoles' own (not counted by OpenEvents).
EFI_STATUS CreateWaitEvent(EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event);
/// Formats a CHAR16 string for logs: printable text as UTF-8, controls escaped.
std::string QuoteText(const CHAR16 *Text, size_t MaxChars = 4096);

} // namespace sim
