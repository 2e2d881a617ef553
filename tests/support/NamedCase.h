#pragma once

#include <ostream>

namespace vantry::test {

// Prints a table row by its name in test output instead of its bytes. Bring it into a
// test file's namespace with `using vantry::test::PrintTo;`.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}

} // namespace vantry::test
