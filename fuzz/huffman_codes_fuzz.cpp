// Arbitrary bytes as a code table text. Reading must never fail, and a table
// that was read must write and read back as the same entries in the same
// order (compared as text, since NaN equals nothing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check.h"
#include "coders/huffman.h"

namespace {

using Entries = std::vector<std::tuple<Symbol::Kind, std::string, std::string>>;

Entries entries(const CodeTable& table) {
  Entries out;
  for (const auto& [symbol, code] : table) out.emplace_back(symbol.kind(), symbol.to_text(), code);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HuffmanCoder coder;
  const CodeTable table = coder._deserialize_codes(text);
  std::string written;
  try {
    written = coder._serialize_codes(table);
  } catch (const HuffmanError&) {
    return 0;  // a text symbol that is not UTF-8: packages never carry one
  }
  const CodeTable again = coder._deserialize_codes(written);
  require(entries(again) == entries(table), "the table does not read back as written");
  require(coder._serialize_codes(again) == written, "the table does not write the same twice");
  return 0;
}
