// The values of input.ini, keybinds.ini, the translation tables and cue sheets.
#include "value_inventory.h"

const ValueEntry k_value_inventory_inputs[] = {
    {},
};
