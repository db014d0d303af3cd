/** @file
  A path of contours made of lines and cubic curves. Curves are flattened when
  the path is drawn, in device space, so they stay smooth under any scale.
**/
#pragma once

#include "gfx/SkMatrix.h"

class SkPath {
public:
  enum FillType { kWinding_FillType, kEvenOdd_FillType };
  enum Direction { kCW_Direction, kCCW_Direction };
  enum Verb { kMove_Verb, kLine_Verb, kCubic_Verb, kClose_Verb, kDone_Verb };

  SkPath();
  /// A copy; when memory is short the copy is empty and isValid is false.
  SkPath(const SkPath &Other);
  SkPath &operator=(const SkPath &Other);
  ~SkPath();

  FillType getFillType() const { return fFillType; }
  void setFillType(FillType Type) { fFillType = Type; }

  /// Empties the path and frees its storage.
  void reset();
  /// Empties the path and keeps its storage.
  void rewind();
  bool isEmpty() const { return fVerbCount == 0; }
  /// False after an allocation failed; such a path draws nothing.
  bool isValid() const { return fValid; }
  int countPoints() const { return fPointCount; }
  int countVerbs() const { return fVerbCount; }
  SkPoint getPoint(int Index) const { return fPoints[Index]; }
  Verb getVerb(int Index) const { return static_cast<Verb>(fVerbs[Index]); }
  /// The bounds of every point, control points included.
  const SkRect &getBounds() const { return fBounds; }
  bool getLastPt(SkPoint *Last) const;

  void moveTo(SkScalar X, SkScalar Y);
  void moveTo(const SkPoint &P) { moveTo(P.fX, P.fY); }
  /// A line from the last point; without a contour it starts one at (0, 0).
  void lineTo(SkScalar X, SkScalar Y);
  void lineTo(const SkPoint &P) { lineTo(P.fX, P.fY); }
  void cubicTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2, SkScalar X3, SkScalar Y3);
  void close();

  void addRect(const SkRect &Rect, Direction Dir = kCW_Direction);
  /// Radii are clamped to half the rectangle's width and height.
  void addRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, Direction Dir = kCW_Direction);
  void addOval(const SkRect &Oval, Direction Dir = kCW_Direction);
  void addCircle(SkScalar X, SkScalar Y, SkScalar Radius, Direction Dir = kCW_Direction);
  /// Count points joined by lines, closed when Close.
  void addPoly(const SkPoint Points[], int Count, bool Close);

  void offset(SkScalar Dx, SkScalar Dy);
  void transform(const SkMatrix &Matrix);

  void swap(SkPath &Other);

private:
  bool reserve(int MorePoints, int MoreVerbs);
  void addPoint(SkScalar X, SkScalar Y);
  void injectMoveIfNeeded();
  void recomputeBounds();

  SkPoint *fPoints;
  uint8_t *fVerbs;
  int fPointCount, fPointCapacity;
  int fVerbCount, fVerbCapacity;
  SkRect fBounds;
  FillType fFillType;
  bool fValid;
  bool fNeedMove; ///< the next line starts a new contour at the last move point
  SkPoint fMovePoint;
};
