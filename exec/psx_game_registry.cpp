// The game dispatch table this build links. A build with generated game code
// defines VANDREL_GAME_TABLE; the generated sources define the table symbols.
#include "exec/psx_dispatch.h"

#ifdef VANDREL_GAME_TABLE
static const PsxGameTable k_linked = {k_psx_game_dispatch,    k_psx_game_dispatch_count, k_psx_game_code_ranges,
                                      k_psx_game_code_range_count, k_psx_game_text_lo,     k_psx_game_text_hi};
const PsxGameTable* psx_game_table_linked() { return &k_linked; }
#else
const PsxGameTable* psx_game_table_linked() { return nullptr; }
#endif
