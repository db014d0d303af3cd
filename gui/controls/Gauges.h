/** @file
  The animated and measuring controls: the busy spinner, turned or stepped
  through an image sequence on a repeating animation, and the dial gauge, a
  painted scale of ticks and numbers with two needles turned to the value.
**/
#pragma once

#include "gui/controls/Control.h"

class CLabel;

/// Called with the spinner's tick count after every tick.
typedef VOID (*SPINNER_TICK_CALLBACK)(UINT64 Ticks);

class CBusySpinner : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CBusySpinner(CElement *Parent);
  ~CBusySpinner() override;

  /// The frame, then the fixed (turned), still or sequence image over the element.
  void Paint(SkCanvas *Canvas) override;
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return mElement; }

  /// 0 and 1: 33 ms steps with six or ten frames; 2, 3: 33 ms; 4: 500 ms; 5: 62 ms.
  void SetStyle(UINT8 Style);
  /// Starts or stops the ticks; the count restarts either way.
  void SetRunning(UINT8 Run);
  /// One tick: the count, the callback, 24 more degrees and the next frame.
  void OnTick();
  /// The image id the next paint shows.
  UINT16 CurrentImageId() const;

  void Finished(UINT32 Tag) override;

  CAnimation *ticker = nullptr;
  UINT16 angle = 0;
  UINT16 fixedImage = 0;
  UINT16 stillImage = 0;
  UINT8 running = 0;
  SPINNER_TICK_CALLBACK tickCallback = nullptr;
  UINT64 ticks = 0;
  INT32 frame = 0;
  INT32 frameSet = 0;
  UINT8 rotate = 1;
};

/// One tick of the dial's scale, as the painter draws it.
struct DIAL_TICK {
  BOOLEAN Major;
  float Angle;  ///< degrees past the start angle
  INT32 Number; ///< the number written at a major tick; -1 for none
};

class CDialGauge : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CDialGauge(CElement *Parent);
  ~CDialGauge() override;

  /// The scale of ticks and numbers (instead of the frame).
  void Paint(SkCanvas *Canvas) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Turns both needles to the 16-bit value and shows it on the label.
  void SetValue(VOID *Value, UINT32 Argument) override;
  /// Numeric descriptors give the number display flag.
  void SetDescriptor(VOID *Descriptor) override;
  CElement *GetChildHost() override { return mElement; }

  /**
    The scale's ticks from the start to the end angle, at most Capacity of
    them into Ticks.

    @return The number of ticks of the scale (also beyond Capacity).
  **/
  INT32 ScaleTicks(DIAL_TICK *Ticks, INT32 Capacity) const;

  CElement *needleA = nullptr;
  CElement *needleB = nullptr;
  CLabel *valueLabel = nullptr;
  CHAR16 *valueText = nullptr;
  EFI_GUID *files[3] = {};
  EFI_GUID *packages[3] = {};
  UINT16 ids[3] = {};
  INT32 startAngle = 0;
  INT32 endAngle = 0;
  INT32 majorTickWidth = 3;
  INT32 majorTickLength = 8;
  INT32 minorTickWidth = 2;
  INT32 minorTickLength = 5;
  UINT8 numberFormat = 0;
  INT32 numberTextSize = 10;
  UINT32 majorTickColour = 0xffd06515;
  UINT32 minorTickColour = 0xff404040;
  UINT32 numberColour = 0xff404040;
  float majorStep = 30.0f;
  float minorStep = 6.0f;
  float tickRadiusRatio = 0.8f;
  double rangeMaximum = 900.0;

private:
  CElement *DialPart(UINT32 Part) const;
  void ShowPart(UINT32 Part);
  void PlaceParts(BOOLEAN Width);
};
