#include "tests/config/allocation_hooks.h"

#include <new>

namespace {

constexpr int MAX_RECORDED = 1024;

// Plain counters: the hooks must not allocate themselves.
int node_count = 0;
int text_count = 0;
int node_to_fail = 0;
int text_to_fail = 0;
const void *recorded_nodes[MAX_RECORDED];

} // namespace

// Each takes its block from the throwing form of the same kind, so that
// the matching operator delete releases it (which a sanitizer checks).
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
  ++node_count;
  void *block = nullptr;
  if (node_count != node_to_fail) {
    try {
      block = ::operator new(size);
    } catch (const std::bad_alloc &) {
    }
  }
  if (node_count <= MAX_RECORDED)
    recorded_nodes[node_count - 1] = block;
  return block;
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
  ++text_count;
  if (text_count == text_to_fail)
    return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

namespace allocation_hooks {

void reset(int failing_node, int failing_text)
{
  node_count = 0;
  text_count = 0;
  node_to_fail = failing_node;
  text_to_fail = failing_text;
}

std::vector<const void *> nodes()
{
  const int recorded = node_count < MAX_RECORDED ? node_count : MAX_RECORDED;
  return std::vector<const void *>(recorded_nodes, recorded_nodes + recorded);
}

} // namespace allocation_hooks
