// Inlining the per-instruction routines is what lets their constant arguments
// fold away; in a large generated function the compiler declines on its own
// (its inline budget runs out), so these routines insist.
#pragma once

#if defined(__GNUC__)
#define PSX_FORCE_INLINE inline __attribute__((always_inline))
#else
#define PSX_FORCE_INLINE inline
#endif
