// The values of the debug server's arguments.
#include "value_inventory.h"

const ValueEntry k_value_inventory_debug[] = {
    {},
};
