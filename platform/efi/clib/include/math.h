/* The mathematical functions of the firmware image's C library: what the
   graphics kit, AGG and the C libraries call. */
#pragma once

#include "_orn_clib.h"

ORN_CLIB_BEGIN
double fabs(double X);
float fabsf(float X);
double floor(double X);
float floorf(float X);
double ceil(double X);
float ceilf(float X);
double sqrt(double X);
float sqrtf(float X);
double sin(double X);
double cos(double X);
float sinf(float X);
float cosf(float X);
double atan(double X);
double atan2(double Y, double X);
float atan2f(float Y, float X);
double fmod(double X, double Y);
double frexp(double X, int *Exponent);
double ldexp(double X, int Exponent);
double modf(double X, double *Whole);
double exp(double X);
double log(double X);
double pow(double X, double Y);
ORN_CLIB_END

#define HUGE_VAL __builtin_huge_val()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
