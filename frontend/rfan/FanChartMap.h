/** @file
  Fan curves between their own units (temperature in degrees, duty 0-255)
  and a chart's pixels: temperature runs across the drawing area, duty up
  from its bottom. The R-Fan charts use a 495 x 246 area, the ZO Mode
  preview a 236 x 143 one.
**/
#pragma once

#include "platform/uefi/Protocol/FanProfile.h"

/// The R-Fan chart's curve area and the ZO Mode preview's.
#define FAN_CHART_WIDTH 495
#define FAN_CHART_HEIGHT 246
#define FAN_PREVIEW_WIDTH 236
#define FAN_PREVIEW_HEIGHT 143

/**
  Maps a curve to chart pixels in place: each temperature T becomes
  x = (int)(Width x T / 100 + 0.5), each duty D with p = (int)(D x 100 / 255
  + 0.5) becomes y = (int)(Height - p x Height / 100 + 0.5).

  @param Temperature  T0-T4 in, x0-x4 out.
  @param Duty         D0-D4 in, y0-y4 out.
**/
VOID MapFanPointToChart(UINT32 Temperature[5], UINT32 Duty[5], UINT32 Width, UINT32 Height);

/**
  The inverse: x to T = (int)(x x 100 / Width + 0.5), and y with
  q = (int)((Height - y) x 100 / Height + 0.5) to D = (int)(q x 255 / 100 +
  0.5). A y below the area's bottom counts as the bottom.
**/
VOID MapChartPointsToFan(UINT32 X[5], UINT32 Y[5], UINT32 Width, UINT32 Height);

/// Maps all five curves of Record in place to a Width x Height area.
VOID MapFanChartPoints(FAN_PROFILE *Record, UINT32 Width, UINT32 Height);
