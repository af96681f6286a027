// The one way a hook table or port table in this layer takes what an upper
// layer gives it: a table starts from its stand-ins (each does nothing and
// answers neutrally), and installing copies the members that are given.
#pragma once

template <typename F>
inline void psx_hook_take(F& slot, F given) {
    if (given) slot = given;
}
