// A small seeded generator (splitmix64) that gives the same numbers on
// every processor and with every standard library.
#pragma once

#include <cstdint>

#include "geometry/wide.h"

namespace geometry_cases {

using Wide = cube::U128;

class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough below n (n >= 1) for drawing cases.
    std::uint64_t Below(std::uint64_t n) { return cube::HighHalf(Wide{Next()} * n); }
    bool OneIn(std::uint64_t n) { return Below(n) == 0; }
    // A whole number in [low, high].
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(high - low) + 1));
    }

private:
    std::uint64_t state_;
};

// Folds results into one number that a run on another processor can match.
class Digest {
public:
    void Add(std::uint64_t v) {
        h_ = (h_ ^ v) * 0x100000001B3ull;
        h_ ^= h_ >> 29;
    }
    std::uint64_t Value() const { return h_; }

private:
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

}  // namespace geometry_cases
