// Output limits of the decoders: a caller that knows how much it needs gets an
// error as soon as a stream would decode to more, and exactly the unlimited
// result otherwise.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "coders/LZW.h"
#include "coders/huffman.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `records` records, each naming the code just past the table: every one
// decodes to the previous string plus a byte, so the output grows as the
// square of the stream (about 1.5 · records² bytes from 3 · records).
Bytes quadratic_stream(std::uint32_t records) {
  Bytes out = {0xFF, 0xFF, 0x00, 0x41};
  for (std::uint32_t code = 256; code < 256 + records; ++code)
    out.insert(out.end(), {0x01, std::uint8_t(code >> 8), std::uint8_t(code)});
  return out;
}

const Bytes kAbababa = {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02};

struct LzwLimitCase {
  const char* name;
  Bytes stream;
  std::size_t max_output;
  std::optional<std::string> output;  // absent: the limit error
};

const LzwLimitCase kLzwCases[] = {
    {"exactly_at_the_limit", kAbababa, 7, "ABABABA"},
    {"one_byte_over", kAbababa, 6, std::nullopt},
    {"header_only_fits_nothing", {0x80, 0x00}, 0, ""},
    {"too_short_for_a_header", {0x80}, 0, ""},
    {"first_record_over_zero", {0x80, 0x00, 0x00, 0x41}, 0, std::nullopt},
    // The record that would pass the limit is refused even when a later one is cut short.
    {"over_before_a_cut_record", {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01}, 1, std::nullopt},
    {"cut_record_stops_within_the_limit", {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01}, 2, "AB"},
    {"quadratic_stream_within", quadratic_stream(100), 1 + 100 * 103 / 2,
     std::string(1 + 100 * 103 / 2, 'A')},
    {"quadratic_stream_over", quadratic_stream(100), 1 + 100 * 103 / 2 - 1, std::nullopt},
};

class LzwOutputLimit : public testing::TestWithParam<LzwLimitCase> {};

TEST_P(LzwOutputLimit, DecodesWithinTheLimitAndFailsPastIt) {
  const LzwLimitCase& c = GetParam();
  LZWCoder coder;
  // The form that decodes into the caller's memory asks for it once, with the
  // exact size, and never when the limit is passed.
  Bytes placed;
  int places = 0;
  const auto place = [&](std::size_t size) {
    ++places;
    placed.assign(size, 0xEE);
    return placed.data();
  };
  if (c.output) {
    EXPECT_EQ(coder.decompress(c.stream, c.max_output), bytes_of(*c.output));
    EXPECT_EQ(coder.decompress(c.stream), bytes_of(*c.output)) << "unlimited";
    EXPECT_EQ(coder.decompress(c.stream, c.max_output, place), c.output->size());
    EXPECT_EQ(places, 1);
    EXPECT_EQ(placed, bytes_of(*c.output));
  } else {
    try {
      coder.decompress(c.stream, c.max_output);
      FAIL() << "no limit error";
    } catch (const LzwOutputLimitError& e) {
      EXPECT_EQ(std::string(e.what()),
                "the LZW stream decodes to more than " + std::to_string(c.max_output) + " bytes");
    }
    EXPECT_THROW(coder.decompress(c.stream, c.max_output, place), LzwOutputLimitError);
    EXPECT_EQ(places, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwOutputLimit, testing::ValuesIn(kLzwCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzwOutputLimit, SmallStreamThatExpandsHugelyFailsAtTheLimit) {
  // 12 KB of records would decode to some 8 MB.
  EXPECT_THROW(LZWCoder().decompress(quadratic_stream(4000), 1 << 16), LzwOutputLimitError);
}

Bytes be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A package with the given code table text, bit count and packed bytes.
Bytes package(const std::string& codes, std::uint32_t bits, const Bytes& packed) {
  Bytes out = be32(std::uint32_t(codes.size()));
  const Bytes len = be32(bits);
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), {std::uint8_t((8 - bits % 8) % 8), 0});
  out.insert(out.end(), codes.begin(), codes.end());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

struct HuffmanLimitCase {
  const char* name;
  Bytes package;
  std::size_t max_count;
  std::optional<std::vector<std::int16_t>> values;  // absent: the limit error
};

// 1 1 2 3 coded 0 0 10 11; a 64-bit run of zero codes so that the word-wide
// loop runs; a real 1.0 in the table, which sends decoding down the symbol path.
const HuffmanLimitCase kHuffmanCases[] = {
    {"fast_path_at_the_limit", package("i1:0|i2:10|i3:11", 6, {0x2C}), 4,
     std::vector<std::int16_t>{1, 1, 2, 3}},
    {"fast_path_over", package("i1:0|i2:10|i3:11", 6, {0x2C}), 3, std::nullopt},
    {"word_loop_at_the_limit", package("i7:0", 72, Bytes(9, 0)), 72, std::vector<std::int16_t>(72, 7)},
    {"word_loop_over", package("i7:0", 72, Bytes(9, 0)), 71, std::nullopt},
    {"symbol_path_at_the_limit", package("f1.0:0|i2:10|i3:11", 6, {0x2C}), 4,
     std::vector<std::int16_t>{1, 1, 2, 3}},
    {"symbol_path_over", package("f1.0:0|i2:10|i3:11", 6, {0x2C}), 3, std::nullopt},
    {"nothing_over_zero", package("i1:0", 0, {}), 0, std::vector<std::int16_t>{}},
};

class HuffmanValueLimit : public testing::TestWithParam<HuffmanLimitCase> {};

TEST_P(HuffmanValueLimit, DecodesWithinTheLimitAndFailsPastIt) {
  const HuffmanLimitCase& c = GetParam();
  // Decoding into caller memory of max_count values has the same limit.
  std::vector<std::int16_t> into(c.max_count, 0x5555);
  if (c.values) {
    EXPECT_EQ(HuffmanCoder().decompress_int16(c.package, c.max_count, c.max_count), *c.values);
    EXPECT_EQ(HuffmanCoder().decompress_int16(c.package), *c.values) << "unlimited";
    EXPECT_EQ(HuffmanCoder().decompress_int16_into(c.package, into), c.values->size());
    EXPECT_EQ(into, *c.values) << "into caller memory";
  } else {
    const auto expect_limit_error = [&](const auto& decode) {
      try {
        decode();
        FAIL() << "no limit error";
      } catch (const HuffmanError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The package holds more than " + std::to_string(c.max_count) + " values");
      }
    };
    expect_limit_error([&] { HuffmanCoder().decompress_int16(c.package, 0, c.max_count); });
    expect_limit_error([&] { HuffmanCoder().decompress_int16_into(c.package, into); });
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, HuffmanValueLimit, testing::ValuesIn(kHuffmanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bound must hold for the packages the coder really writes, at the
// extremes of the code table: one value, two, every 16-bit value, and a
// skewed spread whose codes are as long as the table allows.
TEST(HuffmanPackageBound, HoldsForTheLargestPackages) {
  std::vector<std::vector<std::int16_t>> inputs = {{}, {5}, {5, -32768}, std::vector<std::int16_t>(1000, 0)};
  std::vector<std::int16_t> every;
  for (int v = -32768; v <= 32767; ++v) every.push_back(std::int16_t(v));
  inputs.push_back(every);
  std::vector<std::int16_t> skewed;  // counts 1, 1, 2, 4, 8, ...: codes of 1 to 20 bits
  for (int k = 0; k < 20; ++k)
    skewed.insert(skewed.end(), k == 0 ? 1 : std::size_t{1} << (k - 1), std::int16_t(-10000 - k));
  inputs.push_back(skewed);
  for (const auto& values : inputs) {
    const Bytes bytes = HuffmanCoder().compress(values);
    EXPECT_LE(bytes.size(), HuffmanCoder::int16_package_bound(values.size())) << values.size() << " values";
  }
  EXPECT_EQ(HuffmanCoder::int16_package_bound(0), 10u) << "an empty package is its header";
  EXPECT_EQ(HuffmanCoder::int16_package_bound(std::numeric_limits<std::size_t>::max() / 2),
            std::numeric_limits<std::size_t>::max())
      << "saturates";
}

}  // namespace
