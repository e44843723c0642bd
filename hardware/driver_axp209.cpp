#include "hardware/driver_axp209.h"
