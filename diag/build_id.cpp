/*
 * Joins the revision with the compile date and time into one literal.
 */
#include "diag/crash_trace.h"

#ifndef VANDREL_BUILD_REV
#define VANDREL_BUILD_REV "0000000"
#endif

const char* psx_build_id() { return VANDREL_BUILD_REV " (" __DATE__ " " __TIME__ ")"; }
