#include "hardware/driver_pcal6416a.h"
