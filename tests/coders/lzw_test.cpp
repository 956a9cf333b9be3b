#include "coders/LZW.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/alloc_fault.h"
#include "support/lzw_reference.h"
#include "support/seed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lzw_reference::reference_compress;
using lzw_reference::reference_decompress;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Comparing hex text instead of vectors makes a failed expectation show the bytes in the same form
// as the streams written here.
std::string hex(const Bytes& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : data) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct GoldenCase {
  const char* name;
  long long limit;
  Bytes input;
  Bytes stream;
};

// ABABABA with limit 0x8000 = 32768: A, B, then 256 = AB, then 258 = ABA. The decoder meets 258
// before it has assigned it, since its last entry is 257 = BA, so it builds ABA from the previous
// string AB plus that string's first byte.
const Bytes kAbababaStream = {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02};

Bytes all_distinct_bytes() {
  Bytes out;
  for (int b = 0; b < 256; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The records expected when nothing but single bytes can be emitted, either because no pair comes
// back or because the limit leaves no room for new codes.
Bytes each_as_byte_record(const Bytes& data) {
  Bytes out;
  for (std::uint8_t b : data) out.insert(out.end(), {0x00, b});
  return out;
}

// In frozen_at_257 the first A is written and AA becomes 256, which uses up the only free code.
// The next two bytes go out as 256, AAA gets no code, and the last A is written as a byte record.
const GoldenCase kGolden[] = {
    {"empty", 32768, {}, {}},
    {"one_byte", 32768, {0x41}, {0x80, 0x00, 0x00, 0x41}},
    {"seven_equal_bytes",
     32768,
     bytes_of("AAAAAAA"),
     {0x80, 0x00, 0x00, 0x41, 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00, 0x41}},
    {"abababa", 32768, bytes_of("ABABABA"), kAbababaStream},
    {"frozen_at_257", 257, bytes_of("AAAA"), {0x01, 0x01, 0x00, 0x41, 0x01, 0x01, 0x00, 0x00, 0x41}},
    {"no_codes_at_256", 256, bytes_of("abcabcabc"),
     concat({{0x01, 0x00}, each_as_byte_record(bytes_of("abcabcabc"))})},
    {"highest_limit",
     65535,
     bytes_of("ABABABA"),
     {0xFF, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02}},
    // No repeated pair: twice the length plus the header.
    {"no_repeated_pair", 32768, all_distinct_bytes(),
     concat({{0x80, 0x00}, each_as_byte_record(all_distinct_bytes())})},
};

// GoogleTest finds this overload by the argument's type, so a failing case is reported by its name
// and not as a dump of its fields.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class LzwGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(LzwGolden, CompressesToTheStreamAndBack) {
  const GoldenCase& c = GetParam();
  LZWCoder encoder(c.limit);
  EXPECT_EQ(hex(encoder.compress(c.input)), hex(c.stream));
  EXPECT_EQ(encoder.max_dict_size, c.limit);

  // The odd starting limit differs from that of each case, so the check below passes only if
  // decompress took the limit from the header.
  LZWCoder decoder(12345);
  EXPECT_EQ(hex(decoder.decompress(c.stream)), hex(c.input));
  // Empty input compresses to an empty stream without a header, so there is no limit to read back.
  if (!c.stream.empty()) {
    EXPECT_EQ(decoder.max_dict_size, c.limit);
  }
}

// The case name becomes part of the test name, so names must be unique within a table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, LzwGolden, testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  Bytes stream;
  Bytes output;
};

// These streams end or break off without an error: an unknown type or a record cut short stops
// decoding, and what was decoded up to there is the result. Small codes in wide records are valid,
// so 01 00 41 decodes to A just as 00 41 does.
const DecodeCase kDecode[] = {
    {"one_byte_input", {0x80}, {}},
    {"header_only", {0x80, 0x00}, {}},
    {"unknown_record_type", {0x80, 0x00, 0x00, 0x41, 0x03, 0x00, 0x42}, bytes_of("A")},
    {"lone_type_byte_at_end", {0x80, 0x00, 0x00, 0x41, 0x00}, bytes_of("A")},
    {"short_record_with_byte_code", {0x80, 0x00, 0x01, 0x00, 0x41}, bytes_of("A")},
    {"long_record_with_byte_code", {0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41}, bytes_of("A")},
    {"long_record_with_assigned_code",
     {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x02, 0x00, 0x00, 0x01, 0x00},
     bytes_of("ABAB")},
    {"truncated_long_record", {0x80, 0x00, 0x00, 0x41, 0x02, 0x00, 0x00, 0x00}, bytes_of("A")},
    // A code far beyond next_code is decoded as the previous string plus its
    // first byte; the entry goes under next_code (256, which freezes a table
    // limited to 257), so 256 is then AA.
    {"unassigned_code_takes_next_slot",
     {0x01, 0x01, 0x00, 0x41, 0x01, 0x01, 0x05, 0x01, 0x01, 0x00},
     bytes_of("AAAAA")},
    // Frozen table: the string of the never-assigned previous code is not needed.
    {"frozen_after_unassigned_code",
     {0x01, 0x00, 0x00, 0x41, 0x01, 0x01, 0x05, 0x00, 0x42},
     bytes_of("AAAB")},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class LzwDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(LzwDecode, StopsOrDecodesAsExpected) {
  LZWCoder decoder;
  EXPECT_EQ(hex(decoder.decompress(GetParam().stream)), hex(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwDecode, testing::ValuesIn(kDecode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwDecode, TruncatedAbababaDecodesWholeRecordsOnly) {
  // Indexed by the length of the cut. Records end at 4, 6, 9 and 12 bytes, so the text grows only
  // there: 7 and 8 bytes still give AB. A change to the stream needs a change here too.
  const std::string expected_by_length[13] = {"",   "",   "",     "",     "A",    "A",      "AB",
                                              "AB", "AB", "ABAB", "ABAB", "ABAB", "ABABABA"};
  for (std::size_t n = 0; n <= kAbababaStream.size(); ++n) {
    LZWCoder decoder;
    const Bytes cut(kAbababaStream.begin(), kAbababaStream.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(hex(decoder.decompress(cut)), hex(bytes_of(expected_by_length[n])))
        << "cut to " << n << " bytes";
  }
}

struct LookupCase {
  const char* name;
  Bytes stream;
  std::uint64_t code;
};

// An unassigned code can be decoded only from the previous string, so it fails as the first
// record. After an unassigned 261 it is the lookup of 261 that fails, so the error names 261 and
// not the code just read, 272 or 262 in the last two cases.
const LookupCase kLookup[] = {
    {"first_code_256", {0x80, 0x00, 0x01, 0x01, 0x00}, 256},
    {"first_code_beyond_16_bits", {0x80, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295u},
    // 261 was never assigned (256 was); the next entry needs the string of 261.
    {"assigned_code_after_unassigned", {0x80, 0x00, 0x00, 0x41, 0x01, 0x01, 0x05, 0x00, 0x42}, 261},
    {"unassigned_code_after_unassigned", {0x80, 0x00, 0x00, 0x41, 0x01, 0x01, 0x05, 0x01, 0x01, 0x10}, 261},
    {"frozen_unassigned_after_unassigned", {0x01, 0x00, 0x00, 0x41, 0x01, 0x01, 0x05, 0x01, 0x01, 0x06}, 261},
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LzwLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(LzwLookup, FailsNamingTheMissingCode) {
  LZWCoder decoder;
  try {
    decoder.decompress(GetParam().stream);
    FAIL() << "no lookup error";
  } catch (const LzwLookupError& e) {
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_EQ(std::string(e.what()), std::to_string(GetParam().code));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwLookup, testing::ValuesIn(kLookup),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwLimit, ConstructorCapsAtTheHighest16BitValue) {
  EXPECT_EQ(LZWCoder().max_dict_size, 32768);
  EXPECT_EQ(LZWCoder(65535).max_dict_size, 65535);
  EXPECT_EQ(LZWCoder(100000).max_dict_size, 65535);
  // Only the upper end is capped; a negative limit is kept, and compress is what rejects it.
  EXPECT_EQ(LZWCoder(-3).max_dict_size, -3);
}

TEST(LzwLimit, LimitThatDoesNotFitTheHeaderThrowsBeforeAnyOutput) {
  EXPECT_THROW(LZWCoder(-1).compress(bytes_of("A")), std::invalid_argument);
  LZWCoder coder;
  // Writing the field directly bypasses the constructor's cap, so compress has to check the range
  // itself.
  coder.max_dict_size = 65536;
  EXPECT_THROW(coder.compress(bytes_of("A")), std::invalid_argument);
}

TEST(LzwLimit, DecompressOverwritesTheLimitForLaterCompress) {
  LZWCoder coder(100);
  coder.decompress(Bytes{0x80});
  EXPECT_EQ(coder.max_dict_size, 100) << "a 1-byte input has no header";
  EXPECT_EQ(hex(coder.decompress(Bytes{0x01, 0x01, 0x00, 0x41})), "41");
  EXPECT_EQ(coder.max_dict_size, 257);
  // The limit 257 left by the previous decompress now governs compress, which writes it as 01 01
  // and freezes after one new code.
  EXPECT_EQ(hex(coder.compress(bytes_of("AAAA"))), "01 01 00 41 01 01 00 00 41");
}

TEST(LzwLimit, NoCodeIsAssignedUpTo256) {
  const Bytes input = bytes_of("abcabcabc");
  for (long long limit = 0; limit <= 256; ++limit) {
    LZWCoder coder(limit);
    const Bytes stream = coder.compress(input);
    // The cast keeps the low eight bits, so 256 becomes 01 00 and 100 becomes 00 64.
    const Bytes expected = concat({{static_cast<std::uint8_t>(limit >> 8), static_cast<std::uint8_t>(limit)},
                                   each_as_byte_record(input)});
    ASSERT_EQ(hex(stream), hex(expected)) << "limit " << limit;
    ASSERT_EQ(coder.decompress(stream), input) << "limit " << limit;
  }
}

// Inputs of a few shapes: short alphabets fill the table quickly, long runs
// make long strings, and the frozen table is then exercised for the rest.
Bytes random_input(std::mt19937_64& rng, std::size_t length) {
  // The bytes start as zero, which matters for the 16-bit shape: with an odd length its loop
  // leaves the last byte untouched.
  Bytes out(length);
  switch (rng() % 4) {
    case 0:  // any byte
      for (auto& b : out) b = static_cast<std::uint8_t>(rng());
      break;
    case 1: {  // small alphabet
      const unsigned alphabet = 1 + static_cast<unsigned>(rng() % 6);
      for (auto& b : out) b = static_cast<std::uint8_t>('a' + rng() % alphabet);
      break;
    }
    case 2: {  // runs of random length
      std::size_t i = 0;
      while (i < length) {
        const std::uint8_t b = static_cast<std::uint8_t>(rng() % 3);
        // A run has 1 to 300 bytes and is cut at the end of the buffer; neighbouring runs may draw
        // the same value and join.
        for (std::size_t run = 1 + rng() % 300; run > 0 && i < length; --run) out[i++] = b;
      }
      break;
    }
    default:  // little-endian 16-bit values mostly near zero, like quantised coefficients
      for (std::size_t i = 0; i + 1 < length; i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<int>(rng() % 9) - 4);
        out[i] = static_cast<std::uint8_t>(v);
        out[i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
      }
      break;
  }
  return out;
}

TEST(LzwRoundTrip, RandomInputsAndLimitsMatchTheReferenceAndDecodeBack) {
  // The same seed gives the same limits and inputs, so the failure messages carry it.
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);

  // The fixed limits sit around the edges: up to 256 no code is assigned, 257 allows exactly one,
  // and 65535 is the largest the header can hold.
  std::vector<long long> limits = {0, 1, 255, 256, 257, 258, 300, 4096, 32767, 32768, 65534, 65535};
  for (int i = 0; i < 60; ++i) limits.push_back(static_cast<long long>(rng() % 65536));

  for (long long limit : limits) {
    const std::size_t length = rng() % 3 == 0 ? rng() % 50 : 1000 + rng() % 30000;
    const Bytes input = random_input(rng, length);
    LZWCoder encoder(limit);
    const Bytes stream = encoder.compress(input);
    // A round trip alone would miss a mistake that encoder and decoder share, so the stream is
    // first compared with the reference.
    ASSERT_EQ(stream, reference_compress(input, limit)) << "seed " << seed << " limit " << limit;
    LZWCoder decoder;
    ASSERT_EQ(decoder.decompress(stream), input) << "seed " << seed << " limit " << limit;
    if (!input.empty()) {
      ASSERT_EQ(decoder.max_dict_size, limit);
    }
  }
}

TEST(LzwRoundTrip, LargeInputsFillAndFreezeTheTable) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  for (long long limit : {257LL, 1000LL, 32768LL, 65535LL}) {
    for (int i = 0; i < 4; ++i) {
      const Bytes input = random_input(rng, 400000 + rng() % 100000);
      LZWCoder coder(limit);
      const Bytes stream = coder.compress(input);
      // Once the table is frozen the encoder may parse pieces of the input at
      // once; every string must still be the longest one, as one parse finds.
      ASSERT_EQ(stream, reference_compress(input, limit)) << "seed " << seed << " limit " << limit;
      ASSERT_EQ(coder.decompress(stream), input) << "seed " << seed << " limit " << limit;
    }
  }
}

// Each allocation of a compression in turn fails, the threads that parse a
// frozen table's input in pieces starting among them: the coder either
// writes the whole stream or passes the failure on, after every thread it
// started has stopped (a thread left running would end the process).
TEST(LzwRoundTrip, OutOfMemoryIsPassedOnAfterTheStartedThreadsStop) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  const Bytes input = random_input(rng, 600000);
  const Bytes expected = reference_compress(input, 257);
  int failures = 0;
  for (long nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails, seed " + std::to_string(seed));
    ASSERT_LT(nth, 5000);
    Bytes stream;
    bool thrown = false;
    bool fired = false;
    {
      const AllocFault fault(nth);
      try {
        stream = LZWCoder(257).compress(input);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      fired = fault.failed();
    }
    ASSERT_EQ(thrown, fired);
    if (!fired) {
      ASSERT_EQ(stream, expected);
      break;
    }
    ++failures;
  }
  EXPECT_GE(failures, 3);
}

// The stream handed out in pieces as it is made is the whole one, cut only
// between records, whether it fits one piece or takes many (a megabyte each).
TEST(LzwRoundTrip, StreamInPiecesIsTheWholeStream) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  struct Case {
    const char* name;
    long long limit;
    std::size_t length;
  } cases[] = {
      {"empty input", 32768, 0},
      {"one byte", 32768, 1},
      {"short input", 4096, 5000},
      {"many pieces", 32768, 3000000},
      {"no code assigned, many pieces", 256, 1500000},
      {"frozen table, many pieces", 257, 2500000},
  };
  for (const Case& c : cases) {
    const Bytes input = random_input(rng, c.length);
    const LZWCoder coder(c.limit);
    Bytes pieced;
    std::size_t pieces = 0;
    coder.compress(input, [&](std::span<const std::uint8_t> piece) {
      EXPECT_TRUE(!piece.empty() && piece.size() <= (1u << 20)) << c.name;
      pieced.insert(pieced.end(), piece.begin(), piece.end());
      ++pieces;
    });
    const Bytes whole = coder.compress(input);
    ASSERT_EQ(pieced, whole) << c.name << ", seed " << seed;
    EXPECT_EQ(pieces > 1, whole.size() > (1u << 20)) << c.name;
  }
}

// A stream read into the end of the memory it decodes into comes out whole,
// whether the output never catches up with the records still to be read (it
// is decoded where it lies) or would overwrite some (it is decoded from a
// copy): a start that compresses far better than the rest is such a case.
TEST(LzwRoundTrip, StreamAtTheEndOfItsOutputDecodesWhole) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  const auto noise = [&](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  };
  struct Case {
    const char* name;
    Bytes input;
  } cases[] = {
      {"quantised values", random_input(rng, 300000)},
      {"noise, then silence", concat({noise(20000), Bytes(400000, 0)})},
      {"silence, then noise", concat({Bytes(400000, 0), noise(60000)})},
      {"one byte", Bytes{7}},
  };
  for (const Case& c : cases) {
    for (long long limit : {256LL, 4096LL, 32768LL}) {
      const Bytes stream = LZWCoder(limit).compress(c.input);
      if (stream.size() > c.input.size()) continue;  // it does not fit there
      Bytes memory(c.input.size(), 0xAA);
      std::copy(stream.begin(), stream.end(), memory.end() - std::ptrdiff_t(stream.size()));
      const std::span<const std::uint8_t> in(memory.data() + memory.size() - stream.size(), stream.size());
      int placed = 0;
      LZWCoder decoder;
      const std::size_t size = decoder.decompress(in, c.input.size(), [&](std::size_t n) {
        ++placed;
        EXPECT_EQ(n, c.input.size()) << c.name;
        return memory.data();
      });
      EXPECT_EQ(placed, 1) << c.name;
      ASSERT_EQ(size, c.input.size()) << c.name << ", limit " << limit;
      ASSERT_TRUE(memory == c.input) << c.name << ", limit " << limit << ", seed " << seed;
    }
  }
}

// Streams the encoder never writes: codes beyond next_code, low codes in wide
// records, unknown types, cut records. The coder must agree with the reference,
// including which code a failed lookup names, and must never read past the end.
TEST(LzwRoundTrip, ArbitraryStreamsDecodeLikeTheReference) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  for (int n = 0; n < 3000; ++n) {
    // Half of the limits lie between 250 and 279, so that even 39 records can reach a frozen
    // table.
    const std::uint16_t limit =
        rng() % 2 ? static_cast<std::uint16_t>(rng()) : static_cast<std::uint16_t>(250 + rng() % 30);
    Bytes stream = {static_cast<std::uint8_t>(limit >> 8), static_cast<std::uint8_t>(limit)};
    const std::size_t records = rng() % 40;
    for (std::size_t r = 0; r < records; ++r) {
      const unsigned pick = rng() % 100;
      // Record r may use codes up to 256 + r - 2 once they are assigned; the
      // codes just past them (the next one to be assigned and beyond) are the
      // interesting ones, but made rare, so most streams decode for a while.
      const unsigned kind = rng() % 100;
      // The test for r == 0 also keeps rng() % r from dividing by zero. For r = 3, codes 256 and
      // 257 can be assigned by then, so the middle range 256 to 258 includes the next one, and the
      // last range gives 259 to 261.
      const std::uint32_t code = kind < 45 || r == 0 ? static_cast<std::uint32_t>(rng() % 256)
                                 : kind < 92         ? static_cast<std::uint32_t>(256 + rng() % r)
                                                     : static_cast<std::uint32_t>(256 + r + rng() % 3);
      if (pick < 40) {
        // Only the low byte fits here, so 258 turns into byte code 2.
        stream.insert(stream.end(), {0x00, static_cast<std::uint8_t>(code)});
      } else if (pick < 90) {
        stream.insert(stream.end(),
                      {0x01, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
      } else if (pick < 98) {
        stream.insert(stream.end(), {0x02, 0x00, 0x00, static_cast<std::uint8_t>(code >> 8),
                                     static_cast<std::uint8_t>(code)});
      } else {
        stream.insert(stream.end(),
                      {static_cast<std::uint8_t>(3 + rng() % 253), static_cast<std::uint8_t>(code)});
      }
    }
    // The new size is between 2 and one less than the old, so the header survives and at least one
    // byte is lost.
    if (rng() % 4 == 0 && stream.size() > 2) stream.resize(2 + rng() % (stream.size() - 2));

    std::optional<std::uint64_t> expected_missing;
    const Bytes expected = reference_decompress(stream, expected_missing);
    LZWCoder coder;
    try {
      const Bytes got = coder.decompress(stream);
      ASSERT_FALSE(expected_missing) << "seed " << seed << " stream " << hex(stream);
      ASSERT_EQ(got, expected) << "seed " << seed << " stream " << hex(stream);
    } catch (const LzwLookupError& e) {
      // An empty expected_missing also fails here, which catches an error thrown for a stream that
      // the reference decodes.
      ASSERT_EQ(expected_missing, std::optional<std::uint64_t>(e.code()))
          << "seed " << seed << " stream " << hex(stream);
    }
  }
}

}  // namespace
