/** @file
  The image controls: an image box with an overlay for the hover image, an
  activatable image button with a toggled variant, an image with a centred
  label, and an image that slides or grows in while the one it replaces
  fades out.
**/
#pragma once

#include "gui/controls/TextControl.h"

class CLabel;

/// An image with an overlay element above it for the hover image.
class CImageBox : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CImageBox(CElement *Parent);

  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The base's; hidden hides the control, other states run the looks.
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return image; }
  /// Disabled keeps what it shows; hovered shows the hover image; otherwise the normal one.
  void UpdateStateVisuals() override;

  CElement *image = nullptr;
  CElement *overlay = nullptr;
};

/// An image box that activates, with a toggled variant of its images.
class CImageButton : public CImageBox {
public:
  ORN_GUI_POOL_DELETE
  explicit CImageButton(CElement *Parent);
  ~CImageButton() override;

  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void Activate() override;
  void UpdateStateVisuals() override;

  CActionThunk *action = nullptr;
  UINT8 toggled = 0;

private:
  void ShowPackage(CElement *Element, UINT32 Slot) const;
};

/// An image box with a label on the image.
class CLabeledImage : public CImageBox {
public:
  ORN_GUI_POOL_DELETE
  explicit CLabeledImage(CElement *Parent);

  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The value is the label's text; the label is centred unless 403 or 404 place it.
  void SetValue(VOID *Value, UINT32 Argument) override;
  void SetState(UINT32 State) override;

  CLabel *label = nullptr;
  INT32 labelX = -1;
  INT32 labelY = -1;
};

/// An image that slides in from the right (or grows in width) over 400 ms.
class CAnimatedImage : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CAnimatedImage(CElement *Parent);
  ~CAnimatedImage() override;

  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return mElement; }
  void UpdateStateVisuals() override;

  /// The normal package image becomes Id and shows on the incoming element.
  void SetImageId(UINT16 Id);
  /// Starts the change; a change still running is finished at once first.
  void Start(UINT32 Unused);

  void Finished(UINT32 Tag) override;
  void Progress(UINT32 Tag, double Value) override;

  CElement *incoming = nullptr;
  CElement *outgoing = nullptr;
  CAnimation *change = nullptr;
  UINT8 alphaFrom = 0;
  UINT8 alphaTo = 0;
  UINT8 running = 0;
  INT32 slideFromX = 0;
  INT32 slideFromY = 0;
  INT32 slideToX = 0;
  INT32 slideToY = 0;
  INT32 savedX = 0;
  INT32 savedY = 0;
  INT32 savedWidth = 0;
  INT32 savedHeight = 0;
  UINT32 grow = 0;
};
