/*
 * Keeps an unsigned integer as 32-bit limbs, least significant first, and changes it only by small
 * factors, shifts and division by one 32-bit number, each done in a single pass with a 64-bit
 * carry or remainder. Every step that changes the limbs ends in Trim, so zero is the empty vector
 * and the top limb is never zero. BitLength and Decimal rely on that, and the bit readers treat
 * any index past the top limb as a zero bit.
 */
#include "BigUnsigned.h"

#include <algorithm>

namespace pinwell::text::reference {

// Splits the value into its low and high 32 bits, and Trim drops the zero ones, so 5 becomes {5}
// and 0 becomes empty.
BigUnsigned::BigUnsigned(std::uint64_t value)
    : limbs_{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)} {
  Trim();
}

void BigUnsigned::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

void BigUnsigned::Multiply(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs_) {
    // Cannot overflow: at most (2^32-1)*(2^32-1) + (2^32-1) = 2^64 - 2^32.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  Trim();
}

void BigUnsigned::MultiplyByPower(std::uint32_t base, int exponent) {
  // As many factors at a time as fit a limb.
  while (exponent > 0) {
    std::uint64_t chunk = 1;
    // Collects the largest power of base that stays within 32 bits before each Multiply, so base
    // 10 goes in steps of 10^9 because 10^10 is too big. The test multiplies in 64 bits, so it
    // cannot wrap itself.
    for (; exponent > 0 && chunk * base <= 0xFFFFFFFFu; --exponent) chunk *= base;
    Multiply(static_cast<std::uint32_t>(chunk));
  }
}

void BigUnsigned::ShiftLeft(int bits) {
  // Whole 32-bit steps become zero limbs inserted at the low end, and the remaining 0 to 31 bits
  // go through Multiply.
  for (; bits >= 32; bits -= 32) limbs_.insert(limbs_.begin(), 0u);
  if (bits > 0) Multiply(std::uint32_t{1} << bits);
  Trim();
}

std::uint32_t BigUnsigned::Divide(std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
    // Long division from the top limb down. The remainder is below the divisor, so this fits 64
    // bits and the quotient fits one limb.
    const std::uint64_t current = (remainder << 32) | *limb;
    *limb = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  Trim();
  return static_cast<std::uint32_t>(remainder);
}

int BigUnsigned::BitLength() const {
  if (limbs_.empty()) return 0;
  int length = static_cast<int>(limbs_.size() - 1) * 32;
  // Counts the significant bits of the nonzero top limb, so limbs {x, 5} give 32 + 3 = 35.
  for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++length;
  return length;
}

bool BigUnsigned::Bit(int index) const {
  const auto limb = static_cast<std::size_t>(index / 32);
  return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1) != 0;
}

bool BigUnsigned::AnyBitBelow(int index) const {
  for (int i = 0; i < index; ++i) {
    if (Bit(i)) return true;
  }
  return false;
}

std::uint64_t BigUnsigned::Bits(int from, int count) const {
  std::uint64_t bits = 0;
  // Reads from the highest wanted bit down, so bit `from` lands in bit 0 of the result.
  for (int i = count - 1; i >= 0; --i) bits = (bits << 1) | (Bit(from + i) ? 1u : 0u);
  return bits;
}

std::string BigUnsigned::Decimal() const {
  if (limbs_.empty()) return "0";
  // Nine digits per division; the chunks come out least significant first.
  BigUnsigned rest = *this;
  std::vector<std::uint32_t> chunks;
  while (!rest.limbs_.empty()) chunks.push_back(rest.Divide(1'000'000'000));
  // The top chunk goes unpadded and each lower chunk is padded to nine digits, so chunks {7, 12}
  // (least significant first) give "12000000007".
  std::string decimal = std::to_string(chunks.back());
  for (auto chunk = chunks.rbegin() + 1; chunk != chunks.rend(); ++chunk) {
    const std::string digits = std::to_string(*chunk);
    decimal += std::string(9 - digits.size(), '0') + digits;
  }
  return decimal;
}

}  // namespace pinwell::text::reference
