/** @file
  Points and rectangles. Rectangles are half-open: left and top belong to the
  rectangle, right and bottom do not; a rectangle with left >= right or
  top >= bottom is empty.
**/
#pragma once

#include "gfx/SkTypes.h"

struct SkIPoint {
  int32_t fX, fY;
  static SkIPoint Make(int32_t X, int32_t Y) { return {X, Y}; }
  void set(int32_t X, int32_t Y) {
    fX = X;
    fY = Y;
  }
};

// An aggregate without a constructor, so a plain local starts uninitialised; brace lists such as
// {X, Y} fill it in order.
struct SkPoint {
  SkScalar fX, fY;
  static SkPoint Make(SkScalar X, SkScalar Y) { return {X, Y}; }
  void set(SkScalar X, SkScalar Y) {
    fX = X;
    fY = Y;
  }
  void iset(int32_t X, int32_t Y) { set(SkIntToScalar(X), SkIntToScalar(Y)); }
  SkScalar x() const { return fX; }
  SkScalar y() const { return fY; }
  bool operator==(const SkPoint &O) const { return fX == O.fX && fY == O.fY; }
  bool operator!=(const SkPoint &O) const { return !(*this == O); }
};

// Whole-pixel rectangle given by its edges, not by a size. Nothing forces the edges into order:
// inverted rectangles can be stored and count as empty until sort is called.
struct SkIRect {
  int32_t fLeft, fTop, fRight, fBottom;

  static SkIRect MakeEmpty() { return {0, 0, 0, 0}; }
  static SkIRect MakeWH(int32_t W, int32_t H) { return {0, 0, W, H}; }
  // X + W and Y + H must fit in int32_t, as signed overflow is undefined.
  static SkIRect MakeXYWH(int32_t X, int32_t Y, int32_t W, int32_t H) {
    return {X, Y, X + W, Y + H};
  }
  static SkIRect MakeLTRB(int32_t L, int32_t T, int32_t R, int32_t B) { return {L, T, R, B}; }

  int32_t left() const { return fLeft; }
  int32_t top() const { return fTop; }
  int32_t right() const { return fRight; }
  int32_t bottom() const { return fBottom; }
  int32_t x() const { return fLeft; }
  int32_t y() const { return fTop; }
  // Negative when the edges are inverted, so check isEmpty before using it as a size or a loop
  // count.
  int32_t width() const { return fRight - fLeft; }
  int32_t height() const { return fBottom - fTop; }
  bool isEmpty() const { return fLeft >= fRight || fTop >= fBottom; }

  void set(int32_t L, int32_t T, int32_t R, int32_t B) {
    fLeft = L;
    fTop = T;
    fRight = R;
    fBottom = B;
  }
  void setEmpty() { set(0, 0, 0, 0); }
  void setXYWH(int32_t X, int32_t Y, int32_t W, int32_t H) { set(X, Y, X + W, Y + H); }
  void offset(int32_t Dx, int32_t Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight += Dx;
    fBottom += Dy;
  }
  // Each side moves by the full amount, so the width shrinks by 2 * Dx. Too large an inset crosses
  // the edges: {0, 0, 4, 4} inset by 3 becomes {3, 3, 1, 1}, which is empty.
  void inset(int32_t Dx, int32_t Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight -= Dx;
    fBottom -= Dy;
  }
  void outset(int32_t Dx, int32_t Dy) { inset(-Dx, -Dy); }

  /// The pixel (X, Y) lies inside.
  bool contains(int32_t X, int32_t Y) const {
    // The strict tests on right and bottom give a pixel on a shared edge to just one of two
    // adjacent rectangles: x = 4 is outside {0, 0, 4, 4} but inside {4, 0, 8, 4}.
    return X >= fLeft && X < fRight && Y >= fTop && Y < fBottom;
  }
  /// R is not empty and lies wholly inside this non-empty rectangle.
  bool contains(const SkIRect &R) const {
    // Equal edges are allowed, so a non-empty rectangle contains itself.
    return !R.isEmpty() && !isEmpty() && fLeft <= R.fLeft && fTop <= R.fTop && fRight >= R.fRight &&
           fBottom >= R.fBottom;
  }
  /// The two share at least one pixel.
  static bool Intersects(const SkIRect &A, const SkIRect &B) {
    // The overlap runs from the larger left to the smaller right. For {0, 0, 4, 4} and {4, 0, 8,
    // 4} that is 4 < 4, so neighbours do not intersect.
    return !A.isEmpty() && !B.isEmpty() && SkTMax(A.fLeft, B.fLeft) < SkTMin(A.fRight, B.fRight) &&
           SkTMax(A.fTop, B.fTop) < SkTMin(A.fBottom, B.fBottom);
  }
  bool intersects(const SkIRect &R) const { return Intersects(*this, R); }
  /// Becomes the common part and returns true; unchanged and false when there is none.
  bool intersect(const SkIRect &R) {
    // Callers that ignore the result would go on with the old, unclipped rectangle, because a miss
    // does not empty it.
    if (!Intersects(*this, R)) {
      return false;
    }
    set(SkTMax(fLeft, R.fLeft), SkTMax(fTop, R.fTop), SkTMin(fRight, R.fRight),
        SkTMin(fBottom, R.fBottom));
    return true;
  }
  bool intersect(int32_t L, int32_t T, int32_t R, int32_t B) { return intersect({L, T, R, B}); }
  /// Grows to hold R too; an empty R changes nothing, an empty this becomes R.
  void join(const SkIRect &R) {
    // Without this test an empty rectangle at {50, 50, 50, 50} would still stretch the union out
    // to that position.
    if (R.isEmpty()) {
      return;
    }
    // Lets a union be built up from MakeEmpty: taking minimums against {0, 0, 0, 0} would
    // otherwise pull the origin into the result.
    if (isEmpty()) {
      *this = R;
      return;
    }
    set(SkTMin(fLeft, R.fLeft), SkTMin(fTop, R.fTop), SkTMax(fRight, R.fRight),
        SkTMax(fBottom, R.fBottom));
  }
  // Puts crossed edges in order: {3, 3, 1, 1} becomes {1, 1, 3, 3}. A rectangle of zero width or
  // height stays empty.
  void sort() {
    if (fLeft > fRight) {
      SkTSwap(fLeft, fRight);
    }
    if (fTop > fBottom) {
      SkTSwap(fTop, fBottom);
    }
  }
  bool operator==(const SkIRect &O) const {
    return fLeft == O.fLeft && fTop == O.fTop && fRight == O.fRight && fBottom == O.fBottom;
  }
  bool operator!=(const SkIRect &O) const { return !(*this == O); }
};

// Float counterpart of SkIRect with the same half-open rule. Bounds of a straight horizontal or
// vertical line have no area, so isEmpty, intersects and join treat them as nothing.
struct SkRect {
  SkScalar fLeft, fTop, fRight, fBottom;

  static SkRect MakeEmpty() { return {0, 0, 0, 0}; }
  static SkRect MakeWH(SkScalar W, SkScalar H) { return {0, 0, W, H}; }
  static SkRect MakeXYWH(SkScalar X, SkScalar Y, SkScalar W, SkScalar H) {
    return {X, Y, X + W, Y + H};
  }
  static SkRect MakeLTRB(SkScalar L, SkScalar T, SkScalar R, SkScalar B) { return {L, T, R, B}; }
  // Whole numbers beyond 2^24 may be rounded here, since a float cannot hold each of them exactly.
  static SkRect Make(const SkIRect &R) {
    return {SkIntToScalar(R.fLeft), SkIntToScalar(R.fTop), SkIntToScalar(R.fRight),
            SkIntToScalar(R.fBottom)};
  }

  SkScalar left() const { return fLeft; }
  SkScalar top() const { return fTop; }
  SkScalar right() const { return fRight; }
  SkScalar bottom() const { return fBottom; }
  SkScalar x() const { return fLeft; }
  SkScalar y() const { return fTop; }
  SkScalar width() const { return fRight - fLeft; }
  SkScalar height() const { return fBottom - fTop; }
  // The edges are added before halving, so {2, 0, 5, 4} has its centre at x = 3.5.
  SkScalar centerX() const { return SkScalarHalf(fLeft + fRight); }
  SkScalar centerY() const { return SkScalarHalf(fTop + fBottom); }
  /// Also empty when a coordinate is not a number.
  bool isEmpty() const { return !(fLeft < fRight && fTop < fBottom); }

  void set(SkScalar L, SkScalar T, SkScalar R, SkScalar B) {
    fLeft = L;
    fTop = T;
    fRight = R;
    fBottom = B;
  }
  // Make builds a complete temporary first, then all four edges are assigned together.
  void set(const SkIRect &R) { *this = Make(R); }
  void iset(int32_t L, int32_t T, int32_t R, int32_t B) {
    set(SkIntToScalar(L), SkIntToScalar(T), SkIntToScalar(R), SkIntToScalar(B));
  }
  void setEmpty() { set(0, 0, 0, 0); }
  void setXYWH(SkScalar X, SkScalar Y, SkScalar W, SkScalar H) { set(X, Y, X + W, Y + H); }
  /// The bounds of Count points (empty for none).
  void set(const SkPoint Points[], int Count);
  void offset(SkScalar Dx, SkScalar Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight += Dx;
    fBottom += Dy;
  }
  // Like the integer form this may cross the edges, and negative amounts grow the rectangle, which
  // is how outset works.
  void inset(SkScalar Dx, SkScalar Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight -= Dx;
    fBottom -= Dy;
  }
  void outset(SkScalar Dx, SkScalar Dy) { inset(-Dx, -Dy); }

  // A point on the right or bottom edge is outside, and a NaN coordinate fails the comparisons, so
  // it is outside too.
  bool contains(SkScalar X, SkScalar Y) const {
    return !isEmpty() && X >= fLeft && X < fRight && Y >= fTop && Y < fBottom;
  }
  bool contains(const SkRect &R) const {
    return !R.isEmpty() && !isEmpty() && fLeft <= R.fLeft && fTop <= R.fTop && fRight >= R.fRight &&
           fBottom >= R.fBottom;
  }
  /// A strict overlap of two non-empty rectangles (touching edges do not count).
  static bool Intersects(const SkRect &A, const SkRect &B) {
    return !A.isEmpty() && !B.isEmpty() && SkTMax(A.fLeft, B.fLeft) < SkTMin(A.fRight, B.fRight) &&
           SkTMax(A.fTop, B.fTop) < SkTMin(A.fBottom, B.fBottom);
  }
  bool intersects(const SkRect &R) const { return Intersects(*this, R); }
  // Clips in place: {0, 0, 4, 4} with {2, 1, 9, 9} becomes {2, 1, 4, 4}. Without an overlap the
  // edges keep their values and only the result tells.
  bool intersect(const SkRect &R) {
    if (!Intersects(*this, R)) {
      return false;
    }
    set(SkTMax(fLeft, R.fLeft), SkTMax(fTop, R.fTop), SkTMin(fRight, R.fRight),
        SkTMin(fBottom, R.fBottom));
    return true;
  }
  bool intersect(SkScalar L, SkScalar T, SkScalar R, SkScalar B) { return intersect({L, T, R, B}); }
  // Follows the integer join: an empty R is ignored and an empty receiver is replaced, so
  // zero-area bounds add nothing to a union.
  void join(const SkRect &R) {
    if (R.isEmpty()) {
      return;
    }
    if (isEmpty()) {
      *this = R;
      return;
    }
    set(SkTMin(fLeft, R.fLeft), SkTMin(fTop, R.fTop), SkTMax(fRight, R.fRight),
        SkTMax(fBottom, R.fBottom));
  }
  void sort() {
    if (fLeft > fRight) {
      SkTSwap(fLeft, fRight);
    }
    if (fTop > fBottom) {
      SkTSwap(fTop, fBottom);
    }
  }
  /// Each edge rounded to the nearest whole pixel.
  void round(SkIRect *Out) const {
    // Edges round independently, so a narrow rectangle can vanish: left 0.6 and right 1.4 both
    // become 1, which leaves an empty result.
    Out->set(SkScalarRound(fLeft), SkScalarRound(fTop), SkScalarRound(fRight),
             SkScalarRound(fBottom));
  }
  /// The smallest whole-pixel rectangle that holds this one.
  void roundOut(SkIRect *Out) const {
    // Left and top go down, right and bottom go up, so partly covered pixels are kept: 0.6 to 1.4
    // becomes 0 to 2.
    Out->set(SkScalarFloor(fLeft), SkScalarFloor(fTop), SkScalarCeil(fRight),
             SkScalarCeil(fBottom));
  }
  // Compares edges exactly, without a tolerance. Two empty rectangles with different edges are
  // unequal, and one that holds NaN is unequal even to itself.
  bool operator==(const SkRect &O) const {
    return fLeft == O.fLeft && fTop == O.fTop && fRight == O.fRight && fBottom == O.fBottom;
  }
  bool operator!=(const SkRect &O) const { return !(*this == O); }
};
