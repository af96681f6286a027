/* The logo the demo reads from its disc: a text picture, one line a row, '#'
   a filled cell, anything else an empty one. It becomes a table of the rows'
   horizontal runs, which the demo draws as rectangles. Free of hardware
   access, so that it builds for the host as well. */
#pragma once

#define DEMO_LOGO_MAX_RUNS 128u
#define DEMO_LOGO_MAX_BYTES 4096u /* the file is read as at most two sectors */
#define DEMO_LOGO_CELL 4u         /* pixels per cell, both ways */

typedef struct DemoLogoRun {
    unsigned short x, y, w; /* first cell, row, cells */
} DemoLogoRun;

/* The runs of size bytes of text, row by row, left to right; answers how many
   (at most max; later runs are left out). Carriage returns are ignored. */
unsigned demo_logo_parse(const unsigned char *text, unsigned size, DemoLogoRun *runs, unsigned max);
