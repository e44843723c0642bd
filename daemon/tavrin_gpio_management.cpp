#include "daemon/tavrin_gpio_management.h"
int main() { return 0; }
