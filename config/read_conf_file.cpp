#include "config/read_conf_file.h"

namespace {
int gpio_pins[MAX_GPIOS];
}

void get_mapping_from_conf_file(mapping_node **head, int *count_gpios, int **gpio_list)
{
  *head = nullptr;
  *count_gpios = 0;
  *gpio_list = gpio_pins;
}
void print_all_chained_list(const mapping_node *) {}
void print_chained_list_node(const mapping_node *) {}
void print_gpios(const int *, int) {}
