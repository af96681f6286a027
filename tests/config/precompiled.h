// Added to the precompiled header of the configuration tests: most of them
// parse TOML documents (the parser itself is compiled once, with the platform).
#pragma once

#include "platform/toml_file.h"
