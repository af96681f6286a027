// The values of game.toml, settings.toml, game_options.toml, mods/state.toml, the manifests and config.ini.
#include "value_inventory.h"

const ValueEntry k_value_inventory_config[] = {
    {},
};
