// The values of the command line and the environment.
#include "value_inventory.h"

const ValueEntry k_value_inventory_cli_env[] = {
    {},
};
