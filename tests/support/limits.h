#pragma once

// How long a test waits for the program's work before it fails with a message instead of
// hanging: long enough for a loaded machine, well short of ctest's time-out.

#include <chrono>

namespace brelloq::testing {

inline constexpr std::chrono::seconds kWorkLimit{60};
// The same for a program a test runs as a process of its own; it is then killed.
inline constexpr std::chrono::seconds kProcessLimit{120};

}  // namespace brelloq::testing
