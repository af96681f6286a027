// Translation of one guest function into its generated C++ form.
#pragma once
#include <string>

#include "tools/gencode/program.h"

namespace gencode {

// Overlay: a compiled-overlay library function (C99, the runtime reached only
// through the callback table; an entry it cannot resume at is reported).
enum class FnForm { Game, Plain, AliasBody, Bios, Overlay };

// The C++ name of the function whose entry is run address a (game: func_<A>;
// BIOS: <prefix>_func_<A> with the name address).
std::string function_name(const Program& p, const Function& f);
std::string hex8(uint32_t v);

// Appends the definition of f in the given form to out. lockstep_hooks: every
// block opens with the block-leader call of the lockstep verifiers (ignored in
// the BIOS form).
void emit_function(const Program& p, const Function& f, FnForm form, std::string& out, bool lockstep_hooks = false);

}  // namespace gencode
