#pragma once

// Powers of ten as integers, shared by formatting and parsing.

#include <cstdint>

namespace pinwell::text::detail {

// 10^0 .. 10^19: every power of ten a uint64 holds.
inline constexpr std::uint64_t kPow10Integer[20] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

}  // namespace pinwell::text::detail
