// LZW over bytes with a frozen table and typed code records.
//
// Encoder: the table maps (prefix code, next byte) to a code through an
// open-addressing hash with linear probing, sized to at most half full when
// the table is frozen, so a lookup touches one or two cache lines. The output
// is sized once for the worst case (2 bytes per input byte, plus the header)
// and written through a pointer.
//
// Decoder: code c has (prefix code, last byte, length); its string is written
// backwards into the output straight from the table, so no string is ever
// built on the heap. A code that is not yet in the table can only stand for
// the previous string plus that string's first byte; the previous string is
// the last thing written, so it is copied from the output itself.

#include "coders/LZW.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kFirstCode = 256;
constexpr long long kHighestLimit = 65535;

enum RecordType : std::uint8_t { kByteCode = 0, kShortCode = 1, kLongCode = 2 };

// Maps (prefix, byte) keys to codes. A slot holds key << 16 | code; every
// stored code is at least 256, so 0 marks an empty slot.
class ChildTable {
 public:
  explicit ChildTable(std::size_t entries) {
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * entries, 64));
    slots_ = std::make_unique<std::uint64_t[]>(slots);  // value-initialised: all empty
    mask_ = slots - 1;
    shift_ = 64 - std::countr_zero(slots);
  }

  // The slot of `key`: either the one holding it or the empty one where it goes.
  std::uint64_t* find(std::uint32_t key) const {
    std::size_t i = index(key);
    for (;;) {
      std::uint64_t* slot = &slots_[i];
      if (*slot == 0 || (*slot >> 16) == key) return slot;
      i = (i + 1) & mask_;
    }
  }

  static std::uint32_t key(std::uint32_t prefix, std::uint8_t byte) { return prefix << 8 | byte; }
  static void store(std::uint64_t* slot, std::uint32_t key, std::uint32_t code) {
    *slot = static_cast<std::uint64_t>(key) << 16 | code;
  }

 private:
  std::size_t index(std::uint32_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::unique_ptr<std::uint64_t[]> slots_;
  std::size_t mask_ = 0;
  int shift_ = 0;
};

std::uint8_t* put_record(std::uint8_t* out, std::uint32_t code) {
  if (code < 256) {
    out[0] = kByteCode;
    out[1] = static_cast<std::uint8_t>(code);
    return out + 2;
  }
  // Codes stay below the limit, at most 65535, so a 2-byte field always suffices.
  out[0] = kShortCode;
  out[1] = static_cast<std::uint8_t>(code >> 8);
  out[2] = static_cast<std::uint8_t>(code);
  return out + 3;
}

struct DecodeEntry {
  std::uint32_t length;
  std::uint16_t prefix;
  std::uint8_t last;
};

}  // namespace

LZWCoder::LZWCoder(long long max_dict_size) : max_dict_size(std::min(max_dict_size, kHighestLimit)) {}

std::vector<std::uint8_t> LZWCoder::compress(std::span<const std::uint8_t> data) const {
  if (data.empty()) return {};
  if (max_dict_size < 0 || max_dict_size > kHighestLimit)
    throw std::invalid_argument("LZW table limit " + std::to_string(max_dict_size) + " does not fit 16 bits");
  const auto limit = static_cast<std::uint32_t>(max_dict_size);

  // Each record covers at least one input byte with at most 2 bytes per byte.
  std::vector<std::uint8_t> result(2 + 2 * data.size());
  std::uint8_t* out = result.data();
  *out++ = static_cast<std::uint8_t>(limit >> 8);
  *out++ = static_cast<std::uint8_t>(limit);

  if (limit <= kFirstCode) {
    // Nothing is ever assigned, so every byte is its own record.
    for (std::uint8_t byte : data) {
      *out++ = kByteCode;
      *out++ = byte;
    }
  } else {
    ChildTable table(limit - kFirstCode);
    std::uint32_t next_code = kFirstCode;
    std::uint32_t buffer = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
      const std::uint8_t byte = data[i];
      const std::uint32_t key = ChildTable::key(buffer, byte);
      std::uint64_t* slot = table.find(key);
      if (*slot != 0) {
        buffer = static_cast<std::uint32_t>(*slot & 0xFFFF);
        continue;
      }
      out = put_record(out, buffer);
      if (next_code < limit) ChildTable::store(slot, key, next_code++);
      buffer = byte;
    }
    out = put_record(out, buffer);
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  result.shrink_to_fit();
  return result;
}

std::vector<std::uint8_t> LZWCoder::decompress(std::span<const std::uint8_t> compressed_data) {
  const std::uint8_t* in = compressed_data.data();
  const std::size_t length = compressed_data.size();
  if (length < 2) return {};
  const std::uint32_t limit = static_cast<std::uint32_t>(in[0]) << 8 | in[1];
  max_dict_size = limit;

  // Codes 0..255 are implicit; only assigned codes get an entry.
  const std::size_t assignable = limit > kFirstCode ? limit - kFirstCode : 0;
  std::vector<DecodeEntry> table(assignable);
  std::uint32_t next_code = kFirstCode;

  // A first guess from the size of the input we hold (never from a field of the
  // stream); the buffer grows geometrically beyond it.
  std::vector<std::uint8_t> result(2 * length + 256);
  std::size_t written = 0;
  auto make_room = [&result, &written](std::size_t bytes) {
    if (written + bytes > result.size()) result.resize(std::max(written + bytes, 2 * result.size()));
  };

  bool have_old = false;
  std::uint32_t old_code = 0;
  std::size_t old_start = 0;   // where the string of old_code was written
  std::size_t old_length = 0;  // its length; 0 when old_code was never assigned

  std::size_t pos = 2;
  while (pos < length) {
    const std::uint8_t code_type = in[pos++];
    std::uint64_t code;
    if (code_type == kByteCode) {
      if (pos >= length) break;
      code = in[pos];
      pos += 1;
    } else if (code_type == kShortCode) {
      if (pos + 1 >= length) break;
      code = static_cast<std::uint64_t>(in[pos]) << 8 | in[pos + 1];
      pos += 2;
    } else if (code_type == kLongCode) {
      if (pos + 3 >= length) break;
      code = static_cast<std::uint64_t>(in[pos]) << 24 | static_cast<std::uint64_t>(in[pos + 1]) << 16 |
             static_cast<std::uint64_t>(in[pos + 2]) << 8 | in[pos + 3];
      pos += 4;
    } else {
      break;
    }

    const std::size_t start = written;
    if (code < next_code) {
      std::uint32_t c = static_cast<std::uint32_t>(code);
      const std::size_t entry_length = c < kFirstCode ? 1 : table[c - kFirstCode].length;
      make_room(entry_length);
      std::uint8_t* p = result.data() + start + entry_length - 1;
      while (c >= kFirstCode) {
        const DecodeEntry& e = table[c - kFirstCode];
        *p-- = e.last;
        c = e.prefix;
      }
      *p = static_cast<std::uint8_t>(c);
      written += entry_length;
      if (have_old && next_code < limit) {
        if (old_length == 0) throw LzwLookupError(old_code);
        table[next_code - kFirstCode] = {static_cast<std::uint32_t>(old_length + 1),
                                         static_cast<std::uint16_t>(old_code), result[start]};
        ++next_code;
      }
      old_length = entry_length;
    } else {
      // Not in the table: the previous string followed by its own first byte.
      if (!have_old || old_length == 0) throw LzwLookupError(have_old ? old_code : code);
      make_room(old_length + 1);
      std::uint8_t* base = result.data();
      std::memcpy(base + start, base + old_start, old_length);
      base[start + old_length] = base[old_start];
      written += old_length + 1;
      if (next_code < limit) {
        table[next_code - kFirstCode] = {static_cast<std::uint32_t>(old_length + 1),
                                         static_cast<std::uint16_t>(old_code), base[old_start]};
        ++next_code;
      }
      // The string now stands under `code` only if it was just assigned to it.
      old_length = code < next_code ? old_length + 1 : 0;
    }
    have_old = true;
    old_code = static_cast<std::uint32_t>(code);
    old_start = start;
  }
  result.resize(written);
  result.shrink_to_fit();
  return result;
}
