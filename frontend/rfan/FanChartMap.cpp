/*
 * Converts fan curves in place between fan units and chart pixels, rounding at each stage, so a
 * round trip may shift a duty slightly.
 */
#include "frontend/rfan/FanChartMap.h"

namespace {

// Rounds halves up; negative values become 0 before the unsigned cast.
UINT32 Round(double Value) {
  return Value <= 0.0 ? 0 : (UINT32)(INT64)(Value + 0.5);
}

} // namespace

VOID MapFanPointToChart(UINT32 Temperature[5], UINT32 Duty[5], UINT32 Width, UINT32 Height) {
  for (UINTN Point = 0; Point < 5; Point++) {
    Temperature[Point] = Round((double)Width * Temperature[Point] / 100.0);
    // With height 246, duty 128 is 50 percent and lands at y 123; duty 255 lands at y 0.
    UINT32 Percent = Round(Duty[Point] * 100.0 / 255.0);
    double Y = (double)Height - (double)Percent * Height / 100.0;
    Duty[Point] = Round(Y);
  }
}

VOID MapChartPointsToFan(UINT32 X[5], UINT32 Y[5], UINT32 Width, UINT32 Height) {
  // A zero width or height leaves the points untouched rather than dividing by it.
  for (UINTN Point = 0; Point < 5 && Width != 0 && Height != 0; Point++) {
    X[Point] = Round(X[Point] * 100.0 / Width);
    UINT32 Up = Y[Point] < Height ? Height - Y[Point] : 0;
    UINT32 Percent = Round(Up * 100.0 / Height);
    Y[Point] = Round(Percent * 255.0 / 100.0);
  }
}

VOID MapFanChartPoints(FAN_PROFILE *Record, UINT32 Width, UINT32 Height) {
  if (Record == nullptr) {
    return;
  }
  FAN_CURVE *Curves[] = {&Record->Standard, &Record->Turbo, &Record->Silent, &Record->FullSpeed,
                         &Record->Manual};
  for (FAN_CURVE *Curve : Curves) {
    MapFanPointToChart(Curve->Temperature, Curve->Duty, Width, Height);
  }
}
