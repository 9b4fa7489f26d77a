// A count of the heap allocations a benchmark program makes. Linking
// allocation_count.cpp into a program replaces its global operator new and
// delete with ones that count every allocation; a program that links it is
// built apart from the others for that reason.

#pragma once

#include <cstdint>

namespace dsbench {

// Allocations made through operator new since the program started.
int64_t Allocations();

}  // namespace dsbench
