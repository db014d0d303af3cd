/*
 * Records contours as two growing arrays, one of verbs and one of the points they use: a move or
 * line owns one point, a cubic three, a close none. Drawing calls reserve room first, then append
 * the verb and its points, while addPoint keeps the bounds current. The shape helpers are built
 * from those same calls. A failed allocation clears fValid, and further appends are then ignored
 * until rewind or reset.
 */
#include "gfx/SkPath.h"

namespace {
// Control point distance of a cubic that approximates a quarter circle.
constexpr SkScalar kKappa = 0.5522847498f;
} // namespace

SkPath::SkPath()
    : fPoints(nullptr), fVerbs(nullptr), fPointCount(0), fPointCapacity(0), fVerbCount(0),
      fVerbCapacity(0), fBounds(SkRect::MakeEmpty()), fFillType(kWinding_FillType), fValid(true),
      fNeedMove(true), fMovePoint({0, 0}) {}

// Delegates to the default constructor first, since the assignment reads the existing storage and
// capacities.
SkPath::SkPath(const SkPath &Other) : SkPath() {
  *this = Other;
}

SkPath &SkPath::operator=(const SkPath &Other) {
  if (this == &Other) {
    return *this;
  }
  // Must precede reserve, which adds to the current counts and refuses an invalid path. The old
  // storage is kept for reuse.
  rewind();
  fFillType = Other.fFillType;
  if (!reserve(Other.fPointCount, Other.fVerbCount)) {
    return *this;
  }
  sk_memcpy(fPoints, Other.fPoints, sizeof(SkPoint) * Other.fPointCount);
  sk_memcpy(fVerbs, Other.fVerbs, Other.fVerbCount);
  fPointCount = Other.fPointCount;
  fVerbCount = Other.fVerbCount;
  fBounds = Other.fBounds;
  fValid = Other.fValid;
  fNeedMove = Other.fNeedMove;
  fMovePoint = Other.fMovePoint;
  return *this;
}

SkPath::~SkPath() {
  reset();
}

void SkPath::reset() {
  sk_free(fPoints);
  sk_free(fVerbs);
  fPoints = nullptr;
  fVerbs = nullptr;
  fPointCapacity = 0;
  fVerbCapacity = 0;
  rewind();
}

void SkPath::rewind() {
  fPointCount = 0;
  fVerbCount = 0;
  fBounds.setEmpty();
  fValid = true;
  fNeedMove = true;
  fMovePoint = {0, 0};
}

bool SkPath::getLastPt(SkPoint *Last) const {
  if (fPointCount == 0) {
    return false;
  }
  if (Last != nullptr) {
    *Last = fPoints[fPointCount - 1];
  }
  return true;
}

// Makes room without changing the counts, so a failure in either array leaves the recorded verbs
// and points consistent.
bool SkPath::reserve(int MorePoints, int MoreVerbs) {
  if (!fValid) {
    return false;
  }
  if (fPointCount + MorePoints > fPointCapacity) {
    // Doubling keeps repeated appends cheap, and the extra 8 avoids tiny first blocks: the first
    // point allocates 9 slots, the tenth grows them to 18.
    int Capacity = SkTMax(fPointCapacity * 2, fPointCount + MorePoints + 8);
    void *Grown = sk_realloc(fPoints, sizeof(SkPoint) * fPointCount, sizeof(SkPoint) * Capacity);
    if (Grown == nullptr) {
      fValid = false;
      return false;
    }
    fPoints = static_cast<SkPoint *>(Grown);
    fPointCapacity = Capacity;
  }
  if (fVerbCount + MoreVerbs > fVerbCapacity) {
    int Capacity = SkTMax(fVerbCapacity * 2, fVerbCount + MoreVerbs + 8);
    void *Grown = sk_realloc(fVerbs, fVerbCount, Capacity);
    if (Grown == nullptr) {
      fValid = false;
      return false;
    }
    fVerbs = static_cast<uint8_t *>(Grown);
    fVerbCapacity = Capacity;
  }
  return true;
}

// The caller must have reserved the slot. The first point replaces the empty bounds, as growing
// from {0, 0, 0, 0} would pull the origin in.
void SkPath::addPoint(SkScalar X, SkScalar Y) {
  fPoints[fPointCount++] = {X, Y};
  if (fPointCount == 1) {
    fBounds.set(X, Y, X, Y);
  } else {
    fBounds.fLeft = SkTMin(fBounds.fLeft, X);
    fBounds.fTop = SkTMin(fBounds.fTop, Y);
    fBounds.fRight = SkTMax(fBounds.fRight, X);
    fBounds.fBottom = SkTMax(fBounds.fBottom, Y);
  }
}

void SkPath::moveTo(SkScalar X, SkScalar Y) {
  if (!reserve(1, 1)) {
    return;
  }
  fVerbs[fVerbCount++] = kMove_Verb;
  addPoint(X, Y);
  fMovePoint = {X, Y};
  fNeedMove = false;
}

// Lets drawing continue after close: move (5, 5), line (9, 5), close, line (7, 9) records a second
// move to (5, 5) before the last line.
void SkPath::injectMoveIfNeeded() {
  if (fNeedMove) {
    moveTo(fMovePoint.fX, fMovePoint.fY);
  }
}

void SkPath::lineTo(SkScalar X, SkScalar Y) {
  injectMoveIfNeeded();
  if (!reserve(1, 1)) {
    return;
  }
  fVerbs[fVerbCount++] = kLine_Verb;
  addPoint(X, Y);
}

void SkPath::cubicTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2, SkScalar X3, SkScalar Y3) {
  injectMoveIfNeeded();
  if (!reserve(3, 1)) {
    return;
  }
  fVerbs[fVerbCount++] = kCubic_Verb;
  addPoint(X1, Y1);
  addPoint(X2, Y2);
  addPoint(X3, Y3);
}

void SkPath::close() {
  // Closing an empty or just closed path adds nothing. The reserve test stands last so that these
  // cases do not allocate.
  if (fVerbCount == 0 || fVerbs[fVerbCount - 1] == kClose_Verb || !reserve(0, 1)) {
    return;
  }
  fVerbs[fVerbCount++] = kClose_Verb;
  // fMovePoint is kept, so a following line starts from where the closed contour began.
  fNeedMove = true;
}

void SkPath::addRect(const SkRect &R, Direction Dir) {
  moveTo(R.fLeft, R.fTop);
  if (Dir == kCW_Direction) {
    lineTo(R.fRight, R.fTop);
    lineTo(R.fRight, R.fBottom);
    lineTo(R.fLeft, R.fBottom);
  } else {
    lineTo(R.fLeft, R.fBottom);
    lineTo(R.fRight, R.fBottom);
    lineTo(R.fRight, R.fTop);
  }
  close();
}

void SkPath::addRoundRect(const SkRect &R, SkScalar Rx, SkScalar Ry, Direction Dir) {
  // Limiting each radius to half the side keeps opposite corners from overlapping. If either
  // radius ends up 0 the corners are square and addRect takes over.
  Rx = SkTMin(SkTMax(Rx, 0.0f), SkScalarHalf(R.width()));
  Ry = SkTMin(SkTMax(Ry, 0.0f), SkScalarHalf(R.height()));
  if (Rx <= 0 || Ry <= 0) {
    addRect(R, Dir);
    return;
  }
  // Distance from a curve's end to its control point: a radius of 10 gives about 5.52, which
  // leaves the control point about 4.48 from the corner.
  SkScalar Kx = Rx * kKappa, Ky = Ry * kKappa;
  SkScalar L = R.fLeft, T = R.fTop, Ri = R.fRight, B = R.fBottom;
  if (Dir == kCW_Direction) {
    moveTo(L + Rx, T);
    lineTo(Ri - Rx, T);
    cubicTo(Ri - Rx + Kx, T, Ri, T + Ry - Ky, Ri, T + Ry);
    lineTo(Ri, B - Ry);
    cubicTo(Ri, B - Ry + Ky, Ri - Rx + Kx, B, Ri - Rx, B);
    lineTo(L + Rx, B);
    cubicTo(L + Rx - Kx, B, L, B - Ry + Ky, L, B - Ry);
    lineTo(L, T + Ry);
    cubicTo(L, T + Ry - Ky, L + Rx - Kx, T, L + Rx, T);
  } else {
    // Same starting point as the clockwise case, with the corners visited in reverse; under
    // winding fill the direction decides whether overlapping contours add or cancel.
    moveTo(L + Rx, T);
    cubicTo(L + Rx - Kx, T, L, T + Ry - Ky, L, T + Ry);
    lineTo(L, B - Ry);
    cubicTo(L, B - Ry + Ky, L + Rx - Kx, B, L + Rx, B);
    lineTo(Ri - Rx, B);
    cubicTo(Ri - Rx + Kx, B, Ri, B - Ry + Ky, Ri, B - Ry);
    lineTo(Ri, T + Ry);
    cubicTo(Ri, T + Ry - Ky, Ri - Rx + Kx, T, Ri - Rx, T);
  }
  close();
}

// With radii of half the sides the four straight edges shrink to zero length, leaving four quarter
// curves.
void SkPath::addOval(const SkRect &Oval, Direction Dir) {
  addRoundRect(Oval, SkScalarHalf(Oval.width()), SkScalarHalf(Oval.height()), Dir);
}

void SkPath::addCircle(SkScalar X, SkScalar Y, SkScalar Radius, Direction Dir) {
  if (Radius > 0) {
    addOval(SkRect::MakeLTRB(X - Radius, Y - Radius, X + Radius, Y + Radius), Dir);
  }
}

void SkPath::addPoly(const SkPoint Points[], int Count, bool Close) {
  if (Count <= 0) {
    return;
  }
  moveTo(Points[0]);
  for (int I = 1; I < Count; ++I) {
    lineTo(Points[I]);
  }
  if (Close) {
    close();
  }
}

void SkPath::recomputeBounds() {
  fBounds.set(fPoints, fPointCount);
  if (fPointCount == 1) {
    fBounds.set(fPoints[0].fX, fPoints[0].fY, fPoints[0].fX, fPoints[0].fY);
  }
}

void SkPath::offset(SkScalar Dx, SkScalar Dy) {
  SkMatrix M;
  M.setTranslate(Dx, Dy);
  transform(M);
}

void SkPath::transform(const SkMatrix &Matrix) {
  Matrix.mapPoints(fPoints, fPointCount);
  // The move point is mapped too, or a line added after a close would start from the untransformed
  // position.
  Matrix.mapXY(fMovePoint.fX, fMovePoint.fY, &fMovePoint);
  // Bounds are taken from the mapped points, since mapping the old box under a rotation could give
  // a looser one.
  recomputeBounds();
}

// Exchanges ownership of the arrays, so nothing is allocated or copied and it cannot fail for lack
// of memory.
void SkPath::swap(SkPath &Other) {
  SkTSwap(fPoints, Other.fPoints);
  SkTSwap(fVerbs, Other.fVerbs);
  SkTSwap(fPointCount, Other.fPointCount);
  SkTSwap(fPointCapacity, Other.fPointCapacity);
  SkTSwap(fVerbCount, Other.fVerbCount);
  SkTSwap(fVerbCapacity, Other.fVerbCapacity);
  SkTSwap(fBounds, Other.fBounds);
  SkTSwap(fFillType, Other.fFillType);
  SkTSwap(fValid, Other.fValid);
  SkTSwap(fNeedMove, Other.fNeedMove);
  SkTSwap(fMovePoint, Other.fMovePoint);
}
