// Which X errors about the program's window say it is gone: only those end
// the run as a window destroyed from outside.
#include <gtest/gtest.h>

#include <set>

#include "platform/x11_window_watch.h"

namespace {

// Over every error code, with GLX's errors where the display numbers them and
// without GLX: the core protocol's BadWindow (3) and BadDrawable (9), and GLX's
// GLXBadDrawable, GLXBadCurrentWindow, GLXBadCurrentDrawable and GLXBadWindow
// (its 2, 5, 11 and 12); a BadMatch (8) or BadValue (2) of the program's own
// request, GLX's other errors, and another extension's, are not.
TEST(X11WindowWatch, OnlyTheErrorsOfAWindowThatIsGoneTakeItAsGone) {
    for (const int glx : {0, 128, 150, 200, 243}) {
        SCOPED_TRACE(glx);
        std::set<unsigned> gone{3, 9};
        if (glx > 0)
            for (const unsigned offset : {2u, 5u, 11u, 12u}) gone.insert(static_cast<unsigned>(glx) + offset);
        for (unsigned code = 0; code < 256; ++code)
            EXPECT_EQ(platform_x_error_means_window_gone(code, glx), gone.count(code) == 1) << "error " << code;
    }
}

}  // namespace
