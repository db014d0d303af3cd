// Strokes as fill outlines: one quadrilateral per segment plus a wedge per
// join and a piece per cap, every piece wound the same way, so that a
// non-zero fill of the lot is exactly the union of the pieces.
#include "gfx/SkDrawInternal.h"

namespace SkDrawInternal {
namespace {

struct Vec {
  double fX, fY;
};

inline Vec operator+(Vec A, Vec B) {
  return {A.fX + B.fX, A.fY + B.fY};
}
inline Vec operator-(Vec A, Vec B) {
  return {A.fX - B.fX, A.fY - B.fY};
}
inline Vec operator*(Vec A, double S) {
  return {A.fX * S, A.fY * S};
}
inline double Dot(Vec A, Vec B) {
  return A.fX * B.fX + A.fY * B.fY;
}
inline double Cross(Vec A, Vec B) {
  return A.fX * B.fY - A.fY * B.fX;
}
inline double Length(Vec A) {
  return __builtin_sqrt(Dot(A, A));
}
inline Vec Perp(Vec A) {
  return {-A.fY, A.fX};
}

constexpr double kPi = 3.14159265358979323846;
// Bounds the point arrays below: arc needs the centre plus Steps + 1 points, so its MaxSteps must
// not exceed this value.
constexpr int kMaxPiece = 72;

class PieceWriter {
public:
  explicit PieceWriter(SkPath *Out) : fOut(Out) {}

  // Sums cross products to get twice the signed area, and writes the points backwards when it is
  // negative. Every piece thus has positive area; with mixed windings, overlapping pieces could
  // cancel to zero and leave holes in the fill. Pieces with almost no area are dropped.
  void emit(const Vec *Points, int Count) {
    double Area = 0;
    for (int I = 0; I < Count; ++I) {
      Area += Cross(Points[I], Points[(I + 1) % Count]);
    }
    if (__builtin_fabs(Area) < 1e-12) {
      return;
    }
    bool Reverse = Area < 0;
    for (int I = 0; I < Count; ++I) {
      const Vec &P = Points[Reverse ? Count - 1 - I : I];
      if (I == 0) {
        fOut->moveTo(static_cast<SkScalar>(P.fX), static_cast<SkScalar>(P.fY));
      } else {
        fOut->lineTo(static_cast<SkScalar>(P.fX), static_cast<SkScalar>(P.fY));
      }
    }
    fOut->close();
  }

  // A fan from Center between the offsets From and To (the shorter way round).
  void arc(Vec Center, Vec From, Vec To, double Radius, int MaxSteps) {
    double A0 = __builtin_atan2(From.fY, From.fX);
    // The signed angle lies between -pi and pi, which is what makes the fan take the shorter way.
    double Sweep = __builtin_atan2(Cross(From, To), Dot(From, To));
    // Uses about one chord per 1.5 units of arc length plus 2: a quarter turn at radius 10 is 15.7
    // long, giving 10 + 2 = 12 steps.
    int Steps = SkTPin(SkSaturateToInt(__builtin_fabs(Sweep) * Radius / 1.5) + 2, 2, MaxSteps);
    Vec Points[kMaxPiece + 2];
    int N = 0;
    Points[N++] = Center;
    for (int S = 0; S <= Steps; ++S) {
      double A = A0 + Sweep * S / Steps;
      Points[N++] = Center + Vec{__builtin_cos(A), __builtin_sin(A)} * Radius;
    }
    emit(Points, N);
  }

  void circle(Vec Center, double Radius) {
    int Steps = SkTPin(SkSaturateToInt(2 * kPi * Radius / 1.5) + 8, 8, kMaxPiece);
    Vec Points[kMaxPiece];
    for (int S = 0; S < Steps; ++S) {
      double A = 2 * kPi * S / Steps;
      Points[S] = Center + Vec{__builtin_cos(A), __builtin_sin(A)} * Radius;
    }
    emit(Points, Steps);
  }

private:
  SkPath *fOut;
};

struct StrokeStyle {
  double fHalf;
  SkPaint::Join fJoin;
  SkPaint::Cap fCap;
  double fMiterLimit;
};

// D1 and D2 are unit directions into and out of P. A straight continuation needs no wedge, but an
// exact reversal also has a zero cross product, so the dot product tells them apart; a round join
// then draws a half circle.
void Join(PieceWriter &W, Vec P, Vec D1, Vec D2, const StrokeStyle &S) {
  double C = Cross(D1, D2);
  if (__builtin_fabs(C) < 1e-9 && Dot(D1, D2) > 0) {
    return;
  }
  // The outer side of the turn is opposite to the way the path bends.
  double Side = C > 0 ? -1 : 1;
  // Turning from (1, 0) to (0, 1) gives C = 1 and Side = -1, so the offsets are (0, -h) and (h, 0)
  // for half width h, on the outside of the corner.
  Vec O1 = Perp(D1) * (S.fHalf * Side);
  Vec O2 = Perp(D2) * (S.fHalf * Side);
  if (S.fJoin == SkPaint::kRound_Join) {
    W.arc(P, O1, O2, S.fHalf, kMaxPiece);
    return;
  }
  Vec Bevel[3] = {P, P + O1, P + O2};
  if (S.fJoin == SkPaint::kMiter_Join) {
    double CosTheta = Dot(O1, O2) / (S.fHalf * S.fHalf);
    // Half-angle identity: this is the squared cosine of half the turn, and Ratio is the miter
    // length over the half width. A right angle gives 0.5 and 1.414, putting the tip at (h, -h) in
    // the example above. Near a reversal it approaches 0 and the tip runs off to infinity, so the
    // bevel is used.
    double Half = (1 + CosTheta) / 2;
    if (Half > 1e-12) {
      double Ratio = 1 / __builtin_sqrt(Half);
      Vec Mid = O1 + O2;
      double MidLength = Length(Mid);
      if (Ratio <= S.fMiterLimit && MidLength > 1e-12) {
        Vec Miter[4] = {P, P + O1, P + Mid * (S.fHalf * Ratio / MidLength), P + O2};
        W.emit(Miter, 4);
        return;
      }
    }
  }
  W.emit(Bevel, 3);
}

// D is a unit vector pointing out of the contour. The inner half of a round cap overlaps the
// segment, which the non-zero fill absorbs.
void Cap(PieceWriter &W, Vec P, Vec D, const StrokeStyle &S) {
  if (S.fCap == SkPaint::kRound_Cap) {
    W.circle(P, S.fHalf);
  } else if (S.fCap == SkPaint::kSquare_Cap) {
    Vec N = Perp(D) * S.fHalf;
    Vec E = D * S.fHalf;
    Vec Square[4] = {P + N, P + N + E, P - N + E, P - N};
    W.emit(Square, 4);
  }
}

// Neighbouring points must be distinct, including last and first when Closed, because each
// direction is divided by its length.
void StrokeContour(PieceWriter &W, const Vec *Pts, int N, bool Closed, const StrokeStyle &S) {
  if (N == 1) {
    // A zero-length contour shows only its caps (none for butt).
    if (S.fCap == SkPaint::kRound_Cap) {
      W.circle(Pts[0], S.fHalf);
    } else if (S.fCap == SkPaint::kSquare_Cap) {
      Vec Square[4] = {Pts[0] + Vec{-S.fHalf, -S.fHalf}, Pts[0] + Vec{S.fHalf, -S.fHalf},
                       Pts[0] + Vec{S.fHalf, S.fHalf}, Pts[0] + Vec{-S.fHalf, S.fHalf}};
      W.emit(Square, 4);
    }
    return;
  }
  int Segments = Closed ? N : N - 1;
  for (int I = 0; I < Segments; ++I) {
    Vec A = Pts[I], B = Pts[(I + 1) % N];
    Vec D = (B - A) * (1 / Length(B - A));
    Vec Nrm = Perp(D) * S.fHalf;
    Vec Quad[4] = {A + Nrm, B + Nrm, B - Nrm, A - Nrm};
    W.emit(Quad, 4);
  }
  // An open contour has joins at its inner points only; its two ends get caps instead.
  int First = Closed ? 0 : 1, Last = Closed ? N : N - 1;
  for (int I = First; I < Last; ++I) {
    Vec P = Pts[I];
    Vec Prev = Pts[(I + N - 1) % N], Next = Pts[(I + 1) % N];
    Join(W, P, (P - Prev) * (1 / Length(P - Prev)), (Next - P) * (1 / Length(Next - P)), S);
  }
  if (!Closed) {
    Vec D0 = (Pts[0] - Pts[1]) * (1 / Length(Pts[0] - Pts[1]));
    Vec D1 = (Pts[N - 1] - Pts[N - 2]) * (1 / Length(Pts[N - 1] - Pts[N - 2]));
    Cap(W, Pts[0], D0, S);
    Cap(W, Pts[N - 1], D1, S);
  }
}

} // namespace

bool StrokePolygon(const Polygon &Poly, const SkPaint &Paint, double Width, SkPath *Out) {
  StrokeStyle Style = {Width / 2, Paint.getStrokeJoin(), Paint.getStrokeCap(),
                       Paint.getStrokeMiter()};
  PieceWriter W(Out);
  // One buffer serves all contours in turn, as none has more points than the whole polygon.
  Vec *Pts = static_cast<Vec *>(sk_malloc(sizeof(Vec) * (Poly.count() + 1)));
  if (Pts == nullptr && Poly.count() > 0) {
    return false;
  }
  int I = 0;
  while (I < Poly.count()) {
    int N = 0;
    int J = I;
    do {
      Vec P = {Poly.at(J).fX, Poly.at(J).fY};
      // Dropping repeated points keeps zero-length segments, and so divisions by zero, out of
      // StrokeContour.
      if (N == 0 || Length(P - Pts[N - 1]) > 1e-9) {
        Pts[N++] = P;
      }
      ++J;
    } while (J < Poly.count() && !Poly.at(J).fMove);
    bool Closed = Poly.at(I).fClosed;
    // A closed contour that repeats its first point at the end would otherwise get a zero-length
    // closing segment.
    if (Closed && N > 1 && Length(Pts[0] - Pts[N - 1]) <= 1e-9) {
      --N;
    }
    // Two points enclose nothing, so the contour is stroked as an open line with caps.
    if (Closed && N == 2) {
      Closed = false;
    }
    StrokeContour(W, Pts, N, Closed, Style);
    I = J;
  }
  sk_free(Pts);
  return Out->isValid();
}

} // namespace SkDrawInternal
