// Value types of the kit: rectangles, matrices, paths and reference counts.
#include "gfx/SkMatrix.h"
#include "gfx/SkPath.h"
#include "gfx/SkRefCnt.h"
#include "tests/gfx/GfxTest.h"

namespace {

using gfxtest::GfxTest;

// Checks the geometry value types against small hand-worked cases: rectangle overlap and rounding,
// matrix mapping and inversion, path recording, and the life of a counted object. Each test builds
// its own values, calls one or two operations and compares the result with literal numbers.
// Rectangle and matrix tests stand alone, while the path and reference-count tests run on the
// GfxTest fixture. The only state outside the tests is gDestroyed, which Counted's destructor
// raises and the last test sets to zero first.
struct RectCase {
  SkIRect A, B;
  bool Intersects;
  SkIRect Common; // when they intersect
  SkIRect Joined;
};

TEST(SkIRectTest, IntersectIntersectsAndJoinAreHalfOpen) {
  const RectCase Cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
      // Touching edges share no pixel.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}, {0, 0, 10, 10}},
      // An empty rectangle meets nothing and joins as nothing.
      {{0, 0, 10, 10}, {3, 3, 3, 8}, false, {}, {0, 0, 10, 10}},
  };
  for (const RectCase &C : Cases) {
    EXPECT_EQ(C.A.intersects(C.B), C.Intersects);
    SkIRect R = C.A;
    EXPECT_EQ(R.intersect(C.B), C.Intersects);
    // Common is left empty in rows that do not intersect, so those rows are compared with A
    // instead.
    EXPECT_EQ(R, C.Intersects ? C.Common : C.A) << "a failed intersect leaves the rectangle";
    SkIRect J = C.A;
    J.join(C.B);
    EXPECT_EQ(J, C.Joined);
  }
  // An empty receiver takes over the argument. A plain union with a rectangle of zeros would give
  // {0, 0, 3, 4}.
  SkIRect Empty = SkIRect::MakeEmpty();
  Empty.join({1, 2, 3, 4});
  EXPECT_EQ(Empty, (SkIRect{1, 2, 3, 4}));
}

TEST(SkIRectTest, ContainsExcludesRightAndBottomEdges) {
  SkIRect R = {2, 3, 6, 8};
  EXPECT_TRUE(R.contains(2, 3));
  EXPECT_TRUE(R.contains(5, 7));
  EXPECT_FALSE(R.contains(6, 5));
  EXPECT_FALSE(R.contains(4, 8));
  // Edges are compared with edges here, so an equal rectangle is contained although its corner (6,
  // 8) is not a contained point.
  EXPECT_TRUE(R.contains(SkIRect{2, 3, 6, 8}));
  EXPECT_FALSE(R.contains(SkIRect{2, 3, 7, 8}));
}

TEST(SkRectTest, IntersectsIsAStrictOverlapOfNonEmptyRectangles) {
  SkRect A = SkRect::MakeLTRB(0, 0, 10, 10);
  EXPECT_TRUE(A.intersects(SkRect::MakeLTRB(9.5f, 9.5f, 20, 20)));
  EXPECT_FALSE(A.intersects(SkRect::MakeLTRB(10, 0, 20, 10)));
  EXPECT_FALSE(A.intersects(SkRect::MakeLTRB(2, 2, 2, 5)));
  SkRect B = A;
  EXPECT_TRUE(B.intersect(SkRect::MakeLTRB(-5, 4, 5, 30)));
  EXPECT_EQ(B, SkRect::MakeLTRB(0, 4, 5, 10));
  SkIRect Rounded;
  SkRect::MakeLTRB(0.4f, 0.6f, 2.5f, 3.49f).round(&Rounded);
  // The half in 2.5 rounds up to 3, while 3.49 stays at 3.
  EXPECT_EQ(Rounded, (SkIRect{0, 1, 3, 3}));
}

TEST(SkMatrixTest, RotateAboutAPointKeepsThePointAndTurnsClockwise) {
  SkMatrix M;
  M.setRotate(90, 10, 20);
  SkPoint P;
  M.mapXY(10, 20, &P);
  EXPECT_FLOAT_EQ(P.fX, 10);
  EXPECT_FLOAT_EQ(P.fY, 20);
  // x to the right turns to y downwards on the screen.
  M.mapXY(11, 20, &P);
  EXPECT_FLOAT_EQ(P.fX, 10);
  EXPECT_FLOAT_EQ(P.fY, 21);
  EXPECT_TRUE(M.rectStaysRect()) << "a quarter turn has exact zeros";
}

TEST(SkMatrixTest, MapRectGivesTheBoundsOfTheMappedCorners) {
  SkMatrix M;
  M.setRotate(45);
  SkRect R;
  // False says that the result is only a bounding box. Corner (10, 0) maps to (7.07, 7.07), (0,
  // 10) to (-7.07, 7.07) and (10, 10) to (0, 14.14).
  EXPECT_FALSE(M.mapRect(&R, SkRect::MakeLTRB(0, 0, 10, 10)));
  EXPECT_NEAR(R.fLeft, -7.0710678f, 1e-4);
  EXPECT_NEAR(R.fRight, 7.0710678f, 1e-4);
  EXPECT_NEAR(R.fTop, 0, 1e-4);
  EXPECT_NEAR(R.fBottom, 14.142136f, 1e-4);
  M.setScale(2, 3);
  M.postTranslate(5, 7);
  EXPECT_TRUE(M.mapRect(&R, SkRect::MakeLTRB(1, 1, 2, 2)));
  // Scaling comes before the posted translation: x gives 1 * 2 + 5 = 7 and y gives 1 * 3 + 7 = 10.
  EXPECT_EQ(R, SkRect::MakeLTRB(7, 10, 9, 13));
}

TEST(SkMatrixTest, ConcatOrderAndInverse) {
  SkMatrix M;
  M.setTranslate(10, 0);
  M.preScale(2, 2); // scale first, then translate
  SkPoint P;
  M.mapXY(1, 1, &P);
  EXPECT_FLOAT_EQ(P.fX, 12);
  EXPECT_FLOAT_EQ(P.fY, 2);
  SkMatrix I;
  ASSERT_TRUE(M.invert(&I));
  I.mapXY(12, 2, &P);
  EXPECT_FLOAT_EQ(P.fX, 1);
  EXPECT_FLOAT_EQ(P.fY, 1);
  SkMatrix Singular;
  Singular.setScale(0, 1);
  EXPECT_FALSE(Singular.invert(&I));
}

TEST_F(GfxTest, PathRecordsContoursAndBoundsAndCopiesDeeply) {
  SkPath Path;
  Path.moveTo(1, 2);
  Path.lineTo(5, 2);
  Path.lineTo(5, 9);
  Path.close();
  Path.lineTo(0, 0); // starts a new contour at the last move point
  // Move, line, line, close, then an added move and the line. Close stores no point, so the same
  // path has five points.
  EXPECT_EQ(Path.countVerbs(), 6);
  EXPECT_EQ(Path.getVerb(4), SkPath::kMove_Verb);
  EXPECT_EQ(Path.getBounds(), SkRect::MakeLTRB(0, 0, 5, 9));
  SkPath Copy(Path);
  Path.reset();
  EXPECT_EQ(Copy.countPoints(), 5);
  EXPECT_EQ(Copy.getPoint(1), SkPoint::Make(5, 2));
}

int gDestroyed;

class Counted : public SkRefCnt {
public:
  ~Counted() override { ++gDestroyed; }
};

TEST_F(GfxTest, RefCntStartsAtOneAndDestroysAtZero) {
  gDestroyed = 0;
  Counted *Object = SkNew<Counted>();
  ASSERT_NE(Object, nullptr);
  EXPECT_EQ(Object->getRefCnt(), 1);
  Object->ref();
  Object->unref();
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(sim::Pool().Blocks, 1u) << "made on the pool through the memory port";
  Object->unref();
  EXPECT_EQ(gDestroyed, 1);
}

} // namespace
