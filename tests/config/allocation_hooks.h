// The reader makes its nodes with the nothrow form of operator new and its
// text copies with the nothrow array form. This test binary replaces both,
// so that a test can make one chosen allocation fail and can see which
// nodes were made, in which order.
#pragma once

#include <vector>

namespace allocation_hooks {

// Starts counting afresh; the given allocations (counted from 1, 0 for
// none) of each kind fail.
void reset(int failing_node, int failing_text);

// The nodes made since the last reset, in the order they were made.
std::vector<const void *> nodes();

} // namespace allocation_hooks
