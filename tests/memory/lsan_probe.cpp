// Checks the LeakSanitizer suppressions: drops a mapping list that the
// reader built, so that its nodes and texts become leaks, and leaks one
// more node from a function of its own with a name close to the reader's.
// With the suppressions, only that last leak may be reported.
#include "config/read_conf_file.cpp"

#include <cstring>

namespace {

[[gnu::noinline]] void read_and_drop_the_mapping_list()
{
  mapping_node *head = nullptr;
  int count = 0;
  int *gpios = nullptr;
  get_mapping_from_conf_file(&head, &count, &gpios);
  if (!head || !head->next)
    abort(); // the configuration given must make a list of two nodes at least
  head_chained_list_mapping_gpio = nullptr;
  tail_link_mapping_gpio = &head_chained_list_mapping_gpio;
}

// Overwrites the stack that the read used, so that no stale copy of a node's
// address keeps the dropped list reachable.
[[gnu::noinline]] void scrub_stack()
{
  volatile char scratch[64 * 1024];
  memset(const_cast<char *>(scratch), 0, sizeof scratch);
}

mapping_node *kept_elsewhere = nullptr;

[[gnu::noinline]] void push_elsewhere()
{
  kept_elsewhere = new mapping_node{};
  kept_elsewhere = nullptr;
}

} // namespace

int main()
{
  read_and_drop_the_mapping_list();
  push_elsewhere();
  scrub_stack();
  return 0;
}
