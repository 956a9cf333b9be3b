// Arbitrary bytes as a Huffman package. The symbol decoder and the 16-bit
// decoder must agree: the same values, or the same error when the package is
// malformed, and an error from the 16-bit decoder only for a symbol that is
// not a 16-bit integer. A value limit must hold to the value, and decoded
// values must code and decode back unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "coders/huffman.h"

namespace {

std::optional<std::int16_t> as_int16(const Symbol& symbol) {
  if (symbol.kind() == Symbol::Kind::Integer) {
    if (symbol.integer() < -32768 || symbol.integer() > 32767) return std::nullopt;
    return static_cast<std::int16_t>(symbol.integer());
  }
  if (symbol.kind() == Symbol::Kind::Real) {
    const double real = symbol.real();
    if (!(real >= -32768.0 && real <= 32767.0) || std::trunc(real) != real) return std::nullopt;
    return static_cast<std::int16_t>(real);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> package(data, size);

  HuffmanCoder symbol_coder(7);
  std::optional<std::vector<Symbol>> symbols;
  std::string symbol_error;
  try {
    symbols = symbol_coder.decompress(package);
  } catch (const HuffmanError& e) {
    symbol_error = e.what();
  }

  HuffmanCoder value_coder(7);
  std::optional<std::vector<std::int16_t>> values;
  std::string value_error;
  try {
    values = value_coder.decompress_int16(package);
  } catch (const HuffmanError& e) {
    value_error = e.what();
  }

  if (!symbols) {
    require(!values && value_error == symbol_error, "the decoders fail differently on a malformed package");
    return 0;
  }
  require(symbol_coder.precision == data[9], "the precision is not the package's");

  std::vector<std::int16_t> expected;
  for (const Symbol& symbol : *symbols) {
    const std::optional<std::int16_t> value = as_int16(symbol);
    if (!value) break;
    expected.push_back(*value);
  }
  if (expected.size() < symbols->size()) {
    require(!values, "the 16-bit decoder accepts a symbol that is not a 16-bit integer");
    return 0;
  }
  require(values.has_value(), "the 16-bit decoder refuses 16-bit symbols");
  require(*values == expected, "the decoders give different values");
  require(value_coder.precision == data[9], "the 16-bit decoder's precision is not the package's");

  require(HuffmanCoder().decompress_int16(package, 0, values->size()) == *values,
          "a limit equal to the value count refuses the package");
  if (!values->empty()) {
    bool refused = false;
    try {
      HuffmanCoder().decompress_int16(package, 0, values->size() - 1);
    } catch (const HuffmanValueLimitError&) {
      refused = true;
    }
    require(refused, "a limit one value short lets the package through");
  }

  const std::vector<std::uint8_t> recoded = HuffmanCoder().compress(*values);
  require(recoded.size() <= HuffmanCoder::int16_package_bound(values->size()), "a package passes its bound");
  require(HuffmanCoder().decompress_int16(recoded) == *values, "the values do not code back");
  return 0;
}
