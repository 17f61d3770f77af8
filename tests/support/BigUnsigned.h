#pragma once

// A deliberately simple unsigned big integer for exact reference values in
// the tests: schoolbook operations by small factors only, slow and easy to
// check by eye.

#include <cstdint>
#include <string>
#include <vector>

namespace pinwell::text::reference {

class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint64_t value = 0);

  void Multiply(std::uint32_t factor);
  void MultiplyByPower(std::uint32_t base, int exponent);
  void ShiftLeft(int bits);
  // Divides in place and returns the remainder.
  std::uint32_t Divide(std::uint32_t divisor);

  int BitLength() const;
  bool Bit(int index) const;
  bool AnyBitBelow(int index) const;
  // The `count` (at most 64) bits from bit `from` upwards.
  std::uint64_t Bits(int from, int count) const;
  std::string Decimal() const;

 private:
  void Trim();
  std::vector<std::uint32_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace pinwell::text::reference
