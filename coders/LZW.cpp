// LZW over bytes with a frozen table and typed code records.
//
// Encoder: an open-addressing hash with linear probing maps (prefix code, next
// byte) to a code. Slots hold only the 16-bit code (0 marks an empty slot,
// since every assigned code is at least 256) and the key of each code sits in
// a side array, so both fit in a core's L2 cache; the hash is at most half full
// when the table freezes. Runs of one byte value (the zeros of quantised
// spectra) take most of the time in a byte-by-byte walk, so the codes of the
// strings b, bb, bbb, ... are also kept in a list per byte value and a run in
// the input moves straight to the longest one it matches. Once the table is
// frozen, where a string ends depends only on where it starts, so the rest of
// the input is parsed in pieces on every core and the pieces' records are
// joined where the one parse meets them (see encode_full). The stream is written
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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
// measures, failing as soon as the output would pass `max_output`, and sets
// `lead` to the most that the output, after any record, passes the stream
// read so far (0 when it never does); with Copy true `out` must hold that
// many bytes.
template <bool Copy>
std::size_t decode_records(std::span<const std::uint8_t> stream, std::uint32_t limit, Span* table,
                           std::uint8_t* out, std::size_t max_output = LZWCoder::kUnlimited,
                           std::size_t* lead = nullptr) {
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
    if constexpr (!Copy) {
      if (written > max_output) throw LzwOutputLimitError(max_output);
      if (written > pos && written - pos > *lead) *lead = written - pos;
    }
  }
  return written;
}

}  // namespace

LZWCoder::LZWCoder(long long max_dict_size) : max_dict_size(std::min(max_dict_size, kHighestLimit)) {}

namespace {

// The encoder's table: (prefix code, byte) to code, and runs[b][k - 2], the
// code of k copies of byte b (k >= 2) for every such string in the table;
// they are prefix-closed, so each list has no gaps.
struct EncoderTable {
  explicit EncoderTable(std::uint32_t limit) : children(limit) {}
  ChildTable children;
  std::array<std::vector<std::uint16_t>, 256> runs;
};

// The longest string of the table at data[from] (the table no longer
// grows): returns where it ends and sets `code` to its code. Runs of one
// byte value move straight to the longest such string that they match;
// walking the table one byte at a time would reach the same code.
std::size_t longest_string(std::span<const std::uint8_t> data, std::size_t from, const EncoderTable& table,
                           std::uint32_t& code) {
  std::uint32_t buffer = data[from];
  std::size_t run_length = 1;  // buffer is run_length copies of run_byte; 0 when it is not a run
  const std::uint8_t run_byte = data[from];
  const std::size_t size = data.size();
  std::size_t i = from + 1;
  while (i < size) {
    const std::uint8_t byte = data[i];
    if (run_length != 0 && byte == run_byte) {
      const std::vector<std::uint16_t>& run = table.runs[byte];
      const std::size_t longest = run.size() + 1;
      if (run_length >= longest) break;
      const std::size_t step = count_repeats(data, i, byte, longest - run_length);
      run_length += step;
      i += step;
      buffer = run[run_length - 2];
      continue;
    }
    const std::uint16_t* slot = table.children.find(ChildTable::key(buffer, byte));
    if (*slot == 0) break;
    buffer = *slot;
    run_length = 0;
    ++i;
  }
  code = buffer;
  return i;
}

// Encodes data[from ..] while the table grows, writing through `out` (see
// encode). Returns where the first string after the table filled up starts
// (data.size() when the data ends first); `out` is left after the last record.
template <class Output>
std::size_t encode_growing(std::span<const std::uint8_t> data, std::uint32_t limit, EncoderTable& table,
                           Output& out_buffer, std::uint8_t*& out) {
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
      std::vector<std::uint16_t>& run = table.runs[byte];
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
      const std::uint32_t key = ChildTable::key(buffer, byte);
      table.children.store(table.children.find(key), key, next_code);
      run.push_back(static_cast<std::uint16_t>(next_code++));
      if (next_code == limit) return i;
      buffer = byte;
      run_length = 1;
      ++i;
      continue;
    }
    const std::uint32_t key = ChildTable::key(buffer, byte);
    std::uint16_t* slot = table.children.find(key);
    if (*slot != 0) {
      buffer = *slot;
      run_length = 0;
    } else {
      out = put_record(out, buffer);
      table.children.store(slot, key, next_code++);
      if (next_code == limit) return i;
      buffer = byte;
      run_length = 1;
      run_byte = byte;
    }
    ++i;
  }
  out = out_buffer.room(out);
  out = put_record(out, buffer);
  return size;
}

// Runs fn(k) for k = 0 .. count - 1 spread over a set of threads made once,
// round after round. fn must not throw.
class Rounds {
 public:
  explicit Rounds(unsigned threads) {
    try {
      pool_.reserve(threads);
      for (unsigned t = 1; t < threads; ++t) pool_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the rounds run on those there are.
    } catch (...) {
      // Out of memory while a thread starts: those started stop first.
      stop();
      throw;
    }
  }
  ~Rounds() { stop(); }
  Rounds(const Rounds&) = delete;
  Rounds& operator=(const Rounds&) = delete;

  std::size_t threads() const { return pool_.size() + 1; }

  void run(std::size_t count, const std::function<void(std::size_t)>& fn) {
    std::unique_lock lock(mutex_);
    fn_ = &fn;
    count_ = count;
    next_ = 0;
    remaining_ = count;
    ++round_;
    start_.notify_all();
    take(lock);
    done_.wait(lock, [this] { return remaining_ == 0; });
  }

 private:
  void take(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
      const std::size_t k = next_++;
      lock.unlock();
      (*fn_)(k);
      lock.lock();
      if (--remaining_ == 0) done_.notify_all();
    }
  }
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }
  void work() {
    std::unique_lock lock(mutex_);
    unsigned seen = 0;
    for (;;) {
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      take(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> pool_;
  const std::function<void(std::size_t)>* fn_ = nullptr;
  std::size_t count_ = 0, next_ = 0, remaining_ = 0;
  unsigned round_ = 0;
  bool stop_ = false;
};

// Once the table is full, where each string ends depends only on where it
// starts, and two parses of the same data that once start a string at the
// same place agree from there on. So the rest is cut into pieces parsed at
// the same time, each from its own start as if a string began there; the
// parse that comes in from the piece before soon meets a string start of
// the piece, and from there the piece's records are the true ones. Only a
// piece it never meets is parsed again, from the true start.
constexpr std::size_t kPieceInput = std::size_t(1) << 17;
constexpr std::size_t kKeptStarts = 4096;  // string starts a piece remembers, from its beginning

struct Piece {
  Piece() : storage(std::make_unique_for_overwrite<std::uint8_t[]>(3 * kPieceInput)) {
    starts.reserve(kKeptStarts);
    offsets.reserve(kKeptStarts);
  }
  std::size_t begin = 0, end = 0;  // strings starting in [begin, end) are the piece's
  std::size_t next = 0;            // where the string after the piece's last one starts
  // The piece's records as parsed from `begin`: at most one of 3 bytes per input byte.
  std::unique_ptr<std::uint8_t[]> storage;
  std::span<const std::uint8_t> records;
  std::vector<std::size_t> starts;   // the first string starts (positions) ...
  std::vector<std::size_t> offsets;  // ... and where their records begin
};

// Allocates nothing, so that it can run on the threads of Rounds.
void parse_piece(std::span<const std::uint8_t> data, const EncoderTable& table, Piece& piece) {
  piece.starts.clear();
  piece.offsets.clear();
  std::uint8_t* const first = piece.storage.get();
  std::uint8_t* out = first;
  std::size_t at = piece.begin;
  while (at < piece.end) {
    if (piece.starts.size() < kKeptStarts) {
      piece.starts.push_back(at);
      piece.offsets.push_back(std::size_t(out - first));
    }
    std::uint32_t code = 0;
    at = longest_string(data, at, table, code);
    out = put_record(out, code);
  }
  piece.next = at;
  piece.records = std::span<const std::uint8_t>(first, out);
}

// Writes the records of the strings from `from` (a string start) to the end.
template <class Output>
void encode_full(std::span<const std::uint8_t> data, std::size_t from, const EncoderTable& table,
                 Output& out_buffer, std::uint8_t*& out) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t size = data.size();
  const auto sequential = [&](std::size_t at, std::size_t until) {
    while (at < until) {
      std::uint32_t code = 0;
      at = longest_string(data, at, table, code);
      out = out_buffer.room(out);
      out = put_record(out, code);
    }
    return at;
  };
  if (cores == 1 || size - from < 2 * kPieceInput) {
    sequential(from, size);
    return;
  }
  Rounds rounds(cores);
  std::vector<Piece> pieces(rounds.threads());
  const std::function<void(std::size_t)> parse = [&](std::size_t k) { parse_piece(data, table, pieces[k]); };
  std::size_t at = from;
  while (at < size) {
    std::size_t count = 0;
    for (std::size_t begin = at; begin < size && count < pieces.size(); begin += kPieceInput, ++count) {
      pieces[count].begin = begin;
      pieces[count].end = std::min(size, begin + kPieceInput);
    }
    rounds.run(count, parse);
    for (std::size_t k = 0; k < count; ++k) {
      const Piece& piece = pieces[k];
      // The true parse reaches the piece at `at`; it goes on alone until it
      // starts a string where the piece started one.
      std::size_t synced = piece.starts.size();
      for (;;) {
        if (at >= piece.end) break;
        const auto found = std::lower_bound(piece.starts.begin(), piece.starts.end(), at);
        if (found != piece.starts.end() && *found == at) {
          synced = std::size_t(found - piece.starts.begin());
          break;
        }
        if (found == piece.starts.end() && piece.starts.size() == kKeptStarts) {
          at = sequential(at, piece.end);  // past what the piece remembers
          break;
        }
        at = sequential(at, at + 1);
      }
      if (synced == piece.starts.size()) continue;
      out = out_buffer.put(out, piece.records.subspan(piece.offsets[synced]));
      at = piece.next;
    }
  }
}

// Writes the stream of `data` (not empty) for the table limit `limit` from
// out.begin(). Before each record, out.room(at) gives where to go on with
// room for the longest record (3 bytes); out.put(at, bytes) writes a run of
// records; out.done(end) takes the end.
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
    EncoderTable table(limit);
    const std::size_t full = encode_growing(data, limit, table, out_buffer, out);
    if (full < data.size()) encode_full(data, full, table, out_buffer, out);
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
  std::uint8_t* put(std::uint8_t* at, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
  }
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
  std::uint8_t* put(std::uint8_t* at, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      std::uint8_t* const end = storage.get() + kPiece;
      if (at == end) {
        sink(std::span<const std::uint8_t>(storage.get(), at));
        at = storage.get();
      }
      const std::size_t n = std::min(bytes.size(), std::size_t(end - at));
      std::memcpy(at, bytes.data(), n);
      at += n;
      bytes = bytes.subspan(n);
    }
    return at;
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
  std::size_t lead = 0;
  const std::size_t size =
      decode_records<false>(compressed_data, limit, table.get(), nullptr, max_output, &lead);
  std::uint8_t* const out = place(size);
  // A stream that lies in the output's memory is decoded where it lies when
  // it starts at least `lead` bytes into it: each record is then read before
  // the output reaches it. Otherwise it is decoded from a copy.
  const auto address = [](const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const std::uintptr_t in_begin = address(compressed_data.data()), in_end = in_begin + compressed_data.size();
  const std::uintptr_t out_begin = address(out), out_end = out_begin + size;
  std::vector<std::uint8_t> copy;
  if (size != 0 && in_begin < out_end && out_begin < in_end && !(in_begin >= out_begin + lead)) {
    copy.assign(compressed_data.begin(), compressed_data.end());
    compressed_data = copy;
  }
  decode_records<true>(compressed_data, limit, table.get(), out);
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
