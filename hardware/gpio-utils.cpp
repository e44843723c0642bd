#include "hardware/gpio-utils.h"
