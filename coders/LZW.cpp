// LZW over bytes with a frozen table and typed code records.
//
// Encoder: an open-addressing hash with linear probing maps (prefix code, next
// byte) to a code. Slots hold only the 16-bit code (0 marks an empty slot,
// since every assigned code is at least 256) and the key of each code sits in
// a side array, so both fit in a core's L2 cache; the hash is at most half full
// when the table freezes. Runs of one byte value (the zeros of quantised
// spectra) take most of the time in a byte-by-byte walk, so the codes of the
// strings b, bb, bbb, ... are also kept in a list per byte value and a run in
// the input moves straight to the longest one it matches. The stream is written
// through a pointer into an unset buffer sized for the worst case (2 bytes per
// input byte, plus the header) and copied out at its real size.
//
// Decoder: every string of the table is, by construction, a run of bytes that
// has already been written to the output, so an entry is just (offset, length)
// into the output and a code is decoded by one copy, with no string built on
// the heap. A code that is not in the table stands for the previous string
// plus that string's first byte. A first pass over the records computes only
// the lengths, so the output is allocated (or the caller's memory asked for)
// once, at its exact size.

#include "coders/LZW.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kFirstCode = 256;
constexpr long long kHighestLimit = 65535;

enum RecordType : std::uint8_t { kByteCode = 0, kShortCode = 1, kLongCode = 2 };

class ChildTable {
 public:
  explicit ChildTable(std::uint32_t limit) {
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * (limit - kFirstCode), 64));
    slots_ = std::make_unique<std::uint16_t[]>(slots);               // value-initialised: all empty
    keys_ = std::make_unique_for_overwrite<std::uint32_t[]>(limit);  // read only once stored
    mask_ = static_cast<std::uint32_t>(slots - 1);
  }

  static std::uint32_t key(std::uint32_t prefix, std::uint8_t byte) { return prefix << 8 | byte; }

  // The slot holding `key`'s code, or the empty slot where that code belongs.
  std::uint16_t* find(std::uint32_t key) const {
    std::uint32_t i = (key * 0x9E3779B1u) >> 8;
    for (;;) {
      std::uint16_t* slot = &slots_[i & mask_];
      if (*slot == 0 || keys_[*slot] == key) return slot;
      ++i;
    }
  }

  void store(std::uint16_t* slot, std::uint32_t key, std::uint32_t code) {
    *slot = static_cast<std::uint16_t>(code);
    keys_[code] = key;
  }

 private:
  std::unique_ptr<std::uint16_t[]> slots_;
  std::unique_ptr<std::uint32_t[]> keys_;  // indexed by code; only codes >= 256 are used
  std::uint32_t mask_ = 0;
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

// How many of data[from], data[from + 1], ... equal `byte`, counting at most `most`.
std::size_t count_repeats(std::span<const std::uint8_t> data, std::size_t from, std::uint8_t byte,
                          std::size_t most) {
  const std::size_t end = std::min(data.size(), from + most);
  const std::uint64_t pattern = 0x0101010101010101ull * byte;
  std::size_t i = from;
  for (; i + 8 <= end; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + i, 8);
    if (const std::uint64_t diff = word ^ pattern; diff != 0) {
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(diff) / 8 - from;
      break;
    }
  }
  while (i < end && data[i] == byte) ++i;
  return i - from;
}

struct Span {
  std::size_t offset;
  std::size_t length;
};

// Reads the record at `pos` into `code` and moves past it; false at a cut or
// unknown record, where decoding ends.
bool read_record(std::span<const std::uint8_t> in, std::size_t& pos, std::uint64_t& code) {
  const std::size_t length = in.size();
  const std::uint8_t code_type = in[pos++];
  if (code_type == kByteCode) {
    if (pos >= length) return false;
    code = in[pos];
    pos += 1;
  } else if (code_type == kShortCode) {
    if (pos + 1 >= length) return false;
    code = static_cast<std::uint64_t>(in[pos]) << 8 | in[pos + 1];
    pos += 2;
  } else if (code_type == kLongCode) {
    if (pos + 3 >= length) return false;
    code = static_cast<std::uint64_t>(in[pos]) << 24 | static_cast<std::uint64_t>(in[pos + 1]) << 16 |
           static_cast<std::uint64_t>(in[pos + 2]) << 8 | in[pos + 3];
    pos += 4;
  } else {
    return false;
  }
  return true;
}

// Decodes every record of `stream` (header included) and returns the number of
// bytes decoded. Where each string lands follows from the lengths alone, so
// with Copy false nothing is written (`out` may be null) and the pass only
// measures, failing as soon as the output would pass `max_output`; with Copy
// true `out` must hold that many bytes.
template <bool Copy>
std::size_t decode_records(std::span<const std::uint8_t> stream, std::uint32_t limit, Span* table,
                           std::uint8_t* out, std::size_t max_output = LZWCoder::kUnlimited) {
  std::uint32_t next_code = kFirstCode;
  std::size_t written = 0;
  bool have_old = false;
  std::uint32_t old_code = 0;
  Span old{0, 0};  // where the string of old_code was written; length 0 when never assigned

  std::size_t pos = 2;
  std::uint64_t code = 0;
  while (pos < stream.size() && read_record(stream, pos, code)) {
    const std::size_t start = written;
    if (code < next_code) {
      std::size_t entry_length = 1;
      if (code < kFirstCode) {
        if constexpr (Copy) out[start] = static_cast<std::uint8_t>(code);
      } else {
        const Span entry = table[code - kFirstCode];
        entry_length = entry.length;
        // The entry lies wholly before `start`, so the ranges never overlap.
        if constexpr (Copy) std::memcpy(out + start, out + entry.offset, entry_length);
      }
      written += entry_length;
      if (have_old && next_code < limit) {
        if (old.length == 0) throw LzwLookupError(old_code);
        // The previous string and this one's first byte lie back to back.
        table[next_code - kFirstCode] = {old.offset, old.length + 1};
        ++next_code;
      }
      old = {start, entry_length};
    } else {
      // Not in the table: the previous string followed by its own first byte.
      if (!have_old || old.length == 0) throw LzwLookupError(have_old ? old_code : code);
      if constexpr (Copy) {
        std::memcpy(out + start, out + old.offset, old.length);
        out[start + old.length] = out[old.offset];
      }
      written += old.length + 1;
      if (next_code < limit) {
        table[next_code - kFirstCode] = {start, old.length + 1};
        ++next_code;
      }
      // The string now stands under `code` only if it was just assigned to it.
      old = {start, code < next_code ? old.length + 1 : 0};
    }
    have_old = true;
    old_code = static_cast<std::uint32_t>(code);
    if constexpr (!Copy)
      if (written > max_output) throw LzwOutputLimitError(max_output);
  }
  return written;
}

}  // namespace

LZWCoder::LZWCoder(long long max_dict_size) : max_dict_size(std::min(max_dict_size, kHighestLimit)) {}

namespace {

// Writes the stream of `data` (not empty) for the table limit `limit` from
// out.begin(). Before each record, out.room(at) gives where to go on with
// room for the longest record (3 bytes); out.done(end) takes the end.
template <class Output>
void encode(std::span<const std::uint8_t> data, std::uint32_t limit, Output& out_buffer) {
  std::uint8_t* out = out_buffer.begin();
  *out++ = static_cast<std::uint8_t>(limit >> 8);
  *out++ = static_cast<std::uint8_t>(limit);

  if (limit <= kFirstCode) {
    // Nothing is ever assigned, so every byte is its own record.
    for (std::uint8_t byte : data) {
      out = out_buffer.room(out);
      *out++ = kByteCode;
      *out++ = byte;
    }
  } else {
    ChildTable table(limit);
    // runs[b][k - 2] is the code of k copies of byte b (k >= 2), for every such
    // string in the table; they are prefix-closed, so the list has no gaps.
    std::array<std::vector<std::uint16_t>, 256> runs;
    std::uint32_t next_code = kFirstCode;
    std::uint32_t buffer = data[0];
    std::size_t run_length = 1;  // buffer is run_length copies of run_byte; 0 when it is not a run
    std::uint8_t run_byte = data[0];
    const std::size_t size = data.size();
    std::size_t i = 1;
    while (i < size) {
      out = out_buffer.room(out);
      const std::uint8_t byte = data[i];
      if (run_length != 0 && byte == run_byte) {
        std::vector<std::uint16_t>& run = runs[byte];
        const std::size_t longest = run.size() + 1;
        if (run_length < longest) {
          // Walking the table one byte at a time would reach the same code.
          const std::size_t step = count_repeats(data, i, byte, longest - run_length);
          run_length += step;
          i += step;
          buffer = run[run_length - 2];
          continue;
        }
        out = put_record(out, buffer);
        if (next_code < limit) {
          const std::uint32_t key = ChildTable::key(buffer, byte);
          table.store(table.find(key), key, next_code);
          run.push_back(static_cast<std::uint16_t>(next_code++));
        }
        buffer = byte;
        run_length = 1;
        ++i;
        continue;
      }
      const std::uint32_t key = ChildTable::key(buffer, byte);
      std::uint16_t* slot = table.find(key);
      if (*slot != 0) {
        buffer = *slot;
        run_length = 0;
      } else {
        out = put_record(out, buffer);
        if (next_code < limit) table.store(slot, key, next_code++);
        buffer = byte;
        run_length = 1;
        run_byte = byte;
      }
      ++i;
    }
    out = out_buffer.room(out);
    out = put_record(out, buffer);
  }
  out_buffer.done(out);
}

// The whole stream in one buffer of the worst-case size: each record covers
// at least one input byte with at most 2 bytes per byte. The bound is left
// unset: only the pages that the stream reaches are ever touched, a small
// part of it for compressible input.
struct WholeStream {
  explicit WholeStream(std::size_t input)
      : storage(std::make_unique_for_overwrite<std::uint8_t[]>(2 + 2 * input)) {}
  std::uint8_t* begin() { return storage.get(); }
  std::uint8_t* room(std::uint8_t* at) { return at; }
  void done(std::uint8_t* end) { size = std::size_t(end - storage.get()); }
  std::unique_ptr<std::uint8_t[]> storage;
  std::size_t size = 0;
};

// The stream through a small buffer handed to a sink whenever it fills.
struct PiecedStream {
  static constexpr std::size_t kPiece = std::size_t(1) << 20;
  static constexpr std::size_t kRecordRoom = 3;
  explicit PiecedStream(const LZWCoder::Sink& sink)
      : storage(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)), sink(sink) {}
  std::uint8_t* begin() { return storage.get(); }
  std::uint8_t* room(std::uint8_t* at) {
    if (at + kRecordRoom <= storage.get() + kPiece) [[likely]]
      return at;
    sink(std::span<const std::uint8_t>(storage.get(), at));
    return storage.get();
  }
  void done(std::uint8_t* end) {
    if (end != storage.get()) sink(std::span<const std::uint8_t>(storage.get(), end));
  }
  std::unique_ptr<std::uint8_t[]> storage;
  const LZWCoder::Sink& sink;
};

std::uint32_t checked_limit(long long max_dict_size) {
  if (max_dict_size < 0 || max_dict_size > kHighestLimit)
    throw std::invalid_argument("LZW table limit " + std::to_string(max_dict_size) + " does not fit 16 bits");
  return static_cast<std::uint32_t>(max_dict_size);
}

}  // namespace

std::vector<std::uint8_t> LZWCoder::compress(std::span<const std::uint8_t> data) const {
  if (data.empty()) return {};
  const std::uint32_t limit = checked_limit(max_dict_size);
  WholeStream stream(data.size());
  encode(data, limit, stream);
  return std::vector<std::uint8_t>(stream.storage.get(), stream.storage.get() + stream.size);
}

void LZWCoder::compress(std::span<const std::uint8_t> data, const Sink& sink) const {
  if (data.empty()) return;
  const std::uint32_t limit = checked_limit(max_dict_size);
  PiecedStream stream(sink);
  encode(data, limit, stream);
}

std::size_t LZWCoder::decompress(std::span<const std::uint8_t> compressed_data, std::size_t max_output,
                                 const std::function<std::uint8_t*(std::size_t size)>& place) {
  if (compressed_data.size() < 2) {
    place(0);
    return 0;
  }
  const std::uint32_t limit = static_cast<std::uint32_t>(compressed_data[0]) << 8 | compressed_data[1];
  max_dict_size = limit;

  // Codes 0..255 are implicit; only assigned codes get an entry, and an entry
  // is read only below next_code, so it needs no initial value.
  const auto table = std::make_unique_for_overwrite<Span[]>(limit > kFirstCode ? limit - kFirstCode : 0);
  // The first pass measures (and meets any lookup error) before anything is
  // allocated for the output, which then never grows or moves.
  const std::size_t size = decode_records<false>(compressed_data, limit, table.get(), nullptr, max_output);
  decode_records<true>(compressed_data, limit, table.get(), place(size));
  return size;
}

std::vector<std::uint8_t> LZWCoder::decompress(std::span<const std::uint8_t> compressed_data,
                                               std::size_t max_output) {
  std::vector<std::uint8_t> result;
  decompress(compressed_data, max_output, [&result](std::size_t size) {
    result.resize(size);
    return result.data();
  });
  return result;
}
