/** @file
  The embedded window: another driver's window (the on-screen keyboard)
  shown inside the widget tree. The keyboard draws into a pixel buffer; the
  embedded window frames that picture with an orange border and a title
  strip, keeps its place and size in step with the keyboard's window, and
  lets the user drag it by its frame.
**/
#pragma once

#include "gui/controls/Control.h"
#include "platform/uefi/Protocol/OskWindow.h"

class CEmbeddedWindow;

/// The keyboard's embedded window, made once by the keyboard bridge.
extern CEmbeddedWindow *gOskWindow;
/// The keyboard the bridge bound; NULL while none is.
extern OSK_WINDOW_PROTOCOL *gOskKeyboard;
/// 1 while the user has the keyboard shown (the bridge's OskShow).
extern UINT8 gOskVisible;
/// 1 while an edit box showed the keyboard, so that leaving it hides it again.
extern UINT8 gOskEditShown;

class CEmbeddedWindow : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The frame under Parent with the surface inside it.
  explicit CEmbeddedWindow(CElement *Parent);
  ~CEmbeddedWindow() override;

  /// A press on the frame starts a drag; a press on the surface does not.
  void OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Ends a drag, keeps the window on the screen and tells the keyboard where it is.
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnXChanged() override;
  void OnYChanged() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  CElement *GetChildHost() override { return surface; }

  /**
    Puts gOskWindow where Window's window is, at its size, and shows its
    picture: taken from Window (Copy TRUE) or the caller's Pixels of
    ByteLength bytes. A window size beyond the screen, or one that does not
    fit 64 bits of pixel bytes, draws the frame only and takes no pixels.

    @param Window      The bound keyboard; NULL: its place and size are not asked.
    @param Copy        TRUE: the pixels come from the keyboard.
    @param Pixels      The caller's 32-bit ARGB pixels when Copy is FALSE.
    @param ByteLength  Bytes at Pixels.

    @retval EFI_SUCCESS            The window shows the picture.
    @retval EFI_NOT_FOUND          There is no embedded window.
    @retval EFI_BAD_BUFFER_SIZE    The window's size is negative, empty or beyond the
                                   screen; only the frame is drawn.
    @retval EFI_OUT_OF_RESOURCES   The picture's buffer could not be had.
    @retval EFI_INVALID_PARAMETER  No pixels were given, or too few for the window.
    @retval other                  The keyboard's own status for its picture.
  **/
  static EFI_STATUS SyncWithWindow(OSK_WINDOW_PROTOCOL *Window, BOOLEAN Copy, const UINT32 *Pixels,
                                   UINTN ByteLength);

  CElement *surface = nullptr;
  INT32 titleHeight = 15;
  UINT8 pressed = 0;
  UINT8 onFrame = 0;
  INT32 windowWidth = 0;
  INT32 windowHeight = 0;
};
