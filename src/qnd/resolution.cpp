/*
 * Defines the process-wide resolution values, which can be changed at run time.
 */
#include "qnd/resolution.h"

double g_HorzDpi = 96.0;
double g_VertDpi = 96.0;
