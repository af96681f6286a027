/*
 * Scans the text once, cell by cell, and emits a run when the cells that form it end.
 */
#include "demo/demo_logo.h"

unsigned demo_logo_parse(const unsigned char *text, unsigned size, DemoLogoRun *runs, unsigned max) {
    unsigned n = 0, x = 0, y = 0, start = 0, in_run = 0;
    for (unsigned i = 0; i <= size; i++) {
        /* One step past the end acts as a newline, so a last line without one still closes its
           run: "##" alone gives x 0, w 2. */
        unsigned c = i < size ? text[i] : '\n';
        if (c == '\r') continue;
        if (c == '#') {
            if (!in_run) start = x;
            in_run = 1;
            x++;
            continue;
        }
        if (in_run) {
            if (n == max) return n;
            runs[n].x = (unsigned short)start;
            runs[n].y = (unsigned short)y;
            runs[n].w = (unsigned short)(x - start);
            n++;
            in_run = 0;
        }
        if (c == '\n') {
            x = 0;
            y++;
        } else {
            x++;
        }
    }
    return n;
}
