// Added to the precompiled header of the configuration tests: most of them
// parse TOML documents.
#pragma once

#include <toml.hpp>
