/*
 * Checks the Huffman coder from code tables and bit texts up to whole packages, along two routes:
 * general symbols (integers, reals, texts) and a path for 16-bit integers that must give the same
 * bytes and matching errors. Encoding rounds numbers to the coder's precision, counts the symbols,
 * builds a tree and keeps tree and codes in the coder, where a later decode finds them. A package
 * holds a ten-byte header, the serialised table and the packed bits. Fixed cases pin exact output,
 * ties included; random and damaged packages then compare the two routes, and the bit writer is
 * tested alone.
 */
#include "coders/huffman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coders/huffman_int16.h"
#include "support/seed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Symbols = std::vector<Symbol>;

// "00 0A FF" or "000AFF": hexadecimal digit pairs, blanks ignored.
Bytes hex(std::string text) {
  std::erase(text, ' ');
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// These two operators let a case spell a package as header bytes, table text and packed bits. The
// left side is taken by value, so extending a shared constant such as kSkewed does not change it.
Bytes operator+(Bytes a, const std::string& text) {
  a.insert(a.end(), text.begin(), text.end());
  return a;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Kind and text of every symbol, so that 2 and 2.0 are told apart.
std::string describe(const Symbols& symbols) {
  std::string out;
  for (const Symbol& s : symbols) {
    if (!out.empty()) out += ' ';
    out += s.kind() == Symbol::Kind::Integer ? 'i' : s.kind() == Symbol::Kind::Real ? 'f' : 's';
    out += s.to_text();
  }
  return out;
}

// One string carries the order, kinds and codes of a table, so a single comparison covers all
// three.
std::string table_text(const CodeTable& table) { return HuffmanCoder()._serialize_codes(table); }

// Decoded symbols as the codec takes them: integers, or integral reals, of 16 bits.
std::vector<std::int16_t> as_int16(const Symbols& symbols) {
  std::vector<std::int16_t> out;
  for (const Symbol& s : symbols) {
    // NaN equals nothing, so it is rejected here; an infinity passes this test and fails the range
    // check below. The error text contains "16-bit", which outcome() and the malformed cases
    // search for.
    const bool whole = s.is_number() && std::trunc(s.as_real()) == s.as_real();
    if (!whole || s.as_real() < -32768 || s.as_real() > 32767) throw HuffmanError("not a 16-bit integer");
    out.push_back(static_cast<std::int16_t>(s.as_real()));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Codes and bit texts

struct CodesCase {
  // Also the suffix of the generated test name, so it must be unique within the suite and made of
  // letters and digits.
  const char* name;
  Symbols data;
  int precision;
  const char* table;  // serialised, in the table's order
  const char* bits;   // spaces only mark code boundaries
  const char* decoded;
};

class HuffmanCodes : public testing::TestWithParam<CodesCase> {};

TEST_P(HuffmanCodes, TableAndBitTextAndBack) {
  const CodesCase& c = GetParam();
  HuffmanCoder coder(c.precision);
  // encode returns bits and table and also stores the table in the coder. The decode at the end is
  // given no table and depends on the stored one.
  const auto [bits, table] = coder.encode(c.data);
  std::string expected_bits = c.bits;
  std::erase(expected_bits, ' ');
  EXPECT_EQ(table_text(table), c.table);
  EXPECT_EQ(table_text(coder.codes), c.table);
  EXPECT_EQ(bits, expected_bits);
  ASSERT_NE(coder.tree, nullptr);

  // Decoding gives the rounded symbols, of the kinds the table holds.
  EXPECT_EQ(describe(coder.decode(bits)), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HuffmanCodes,
    testing::Values(
        CodesCase{"SingleSymbol", {5, 5, 5}, 0, "i5:0", "0 0 0", "i5 i5 i5"},
        CodesCase{"Skewed", {1, 1, 2, 3}, 0, "i1:0|i2:10|i3:11", "0 0 10 11", "i1 i1 i2 i3"},
        CodesCase{"AllEqual", {1, 2, 3, 4}, 0, "i1:00|i4:01|i3:10|i2:11", "00 11 10 01", "i1 i2 i3 i4"},
        CodesCase{"Mixed",
                  {3, 1, 2, 1, 3, 3, 0, 3},
                  0,
                  "i3:0|i1:10|i0:110|i2:111",
                  "0 10 111 10 0 0 110 0",
                  "i3 i1 i2 i1 i3 i3 i0 i3"},
        CodesCase{"RealsToIntegers", {1.5, 2.5, -0.5}, 0, "i0:0|i2:1", "1 1 0", "i2 i2 i0"},
        CodesCase{"RealsToTwoPlaces",
                  {0.125, 0.135, 2.5, 2.5},
                  2,
                  "f2.5:0|f0.12:10|f0.14:11",
                  "10 11 0 0",
                  "f0.12 f0.14 f2.5 f2.5"},
        CodesCase{"IntegersBecomeReals", {5, 5, 7}, 1, "f7.0:0|f5.0:1", "1 1 0", "f5.0 f5.0 f7.0"},
        CodesCase{"TextFirstKeepsKinds", {"a", 2, 2.0, 2}, 0, "sa:0|i2:1", "0 1 1 1", "sa i2 i2 i2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanCoder, FrequenciesAreRelativeInFirstOccurrenceOrder) {
  const FrequencyTable f = HuffmanCoder()._calculate_frequencies(Symbols{1, 1, 2, 3});
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(describe({f[0].first, f[1].first, f[2].first}), "i1 i2 i3");
  EXPECT_DOUBLE_EQ(f[0].second, 0.5);
  EXPECT_DOUBLE_EQ(f[1].second, 0.25);
  EXPECT_DOUBLE_EQ(f[2].second, 0.25);
}

// Rounding follows the exact binary value. 0.125 is a true tie and goes to the even 0.12; the
// double nearest 0.135 lies slightly above it and gives 0.14; the one nearest 2.675 lies slightly
// below and gives 2.67. Multiplying by 100 first would yield 267.5 and so 2.68.
TEST(HuffmanCoder, RoundingIsExactAndTiesToEven) {
  struct Row {
    Symbol in;
    int precision;
    const char* out;
  } rows[] = {{2.5, 0, "i2"},        {3.5, 0, "i4"},      {-0.5, 0, "i0"},      {7, 0, "i7"},
              {0.125, 2, "f0.12"},   {0.135, 2, "f0.14"}, {5, 2, "f5.0"},       {-0.001, 2, "f-0.0"},
              {1e300, 3, "f1e+300"}, {2.675, 2, "f2.67"}, {HUGE_VAL, 2, "finf"}};
  for (const Row& r : rows) {
    const FrequencyTable f = HuffmanCoder(r.precision)._calculate_frequencies(Symbols{r.in});
    EXPECT_EQ(describe({f[0].first}), r.out) << r.in.to_text() << " at " << r.precision;
  }
}

// An empty sequence gives empty results but does not clear the coder: tree and codes of the
// previous encode remain, so they need not describe the last input.
TEST(HuffmanCoder, EmptyInputLeavesTreeAndCodes) {
  HuffmanCoder coder;
  coder.encode(Symbols{1, 2});
  const auto tree = coder.tree;
  const auto [bits, table] = coder.encode(Symbols{});
  EXPECT_EQ(bits, "");
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(coder.tree, tree);
  EXPECT_EQ(table_text(coder.codes), "i1:0|i2:1");
}

TEST(HuffmanCoder, DecodeDropsIncompleteCodeAndNeedsTable) {
  HuffmanCoder coder;
  const CodeTable table = coder._deserialize_codes("i1:0|i2:10|i3:11");
  // The bits read 0, 0, 10, 11 and then a lone 1 that begins a code without finishing it. That
  // tail is dropped without an error.
  EXPECT_EQ(describe(coder.decode("0010111", table)), "i1 i1 i2 i3");
  // Empty bits need no table, even in a coder that has encoded nothing; a single bit with an empty
  // table is an error.
  EXPECT_TRUE(coder.decode("").empty());
  try {
    coder.decode("0", CodeTable());
    ADD_FAILURE() << "decoded without a table";
  } catch (const HuffmanError& e) {
    EXPECT_STREQ(e.what(), "No code table provided for decoding");
  }
}

// Empty input is answered with nullptr, not with an error. The extraction loop of the next test
// relies on this to stop.
TEST(HuffmanCoder, HeapPrimitivesOnEmptyInput) {
  HuffmanCoder coder;
  HuffmanHeap heap;
  EXPECT_EQ(coder.build_tree(FrequencyTable()), nullptr);
  EXPECT_EQ(coder._extract_min(heap), nullptr);
}

TEST(HuffmanCoder, HeapTiesKeepPositions) {
  // Equal frequencies never swap: extraction order follows heap positions only.
  HuffmanCoder coder;
  FrequencyTable f;
  for (int s : {10, 20, 30, 40, 50}) f.insert_or_assign(Symbol(s), 0.2);
  HuffmanHeap heap = coder._build_min_heap(f);
  std::string order;
  while (auto node = coder._extract_min(heap)) order += node->symbol->to_text() + " ";
  // An extraction moves the last node to the root, and equal nodes do not swap on the way down:
  // after 10 leaves, 50 takes its place and goes next, then 40. Codes depend on this order, so a
  // heap that settles ties in another way produces different packages.
  EXPECT_EQ(order, "10 50 40 30 20 ");
}

TEST(HuffmanCoder, EncodeFailures) {
  // The order of kinds matters: after a number a text is refused, even one that reads as a number,
  // while a text followed by numbers can be coded. NaN fails at precision 0 because no integer
  // stands for it, and at 2 because it equals no table entry, not even its own.
  struct Row {
    const char* name;
    Symbols data;
    int precision;
  } rows[] = {
      {"text after a number", {1, "a"}, 0},
      {"unreadable text after a number", {1.5, "a"}, 2},
      {"readable text after a number is not a symbol", {1.5, "2.5"}, 2},
      {"NaN to an integer", {std::nan("")}, 0},
      {"infinity to an integer", {HUGE_VAL}, 0},
      {"NaN never equals itself", {std::nan("")}, 2},
      {"rounded number missing after a text", {"a", 2.5}, 0},
  };
  for (const Row& r : rows) {
    HuffmanCoder coder(r.precision);
    EXPECT_THROW(coder.encode(r.data), HuffmanError) << r.name;
  }
  // Infinities code normally with a decimal precision.
  HuffmanCoder coder(2);
  EXPECT_EQ(table_text(coder.encode(Symbols{HUGE_VAL, -HUGE_VAL}).second), "finf:0|f-inf:1");
}

// ---------------------------------------------------------------------------
// Text forms

TEST(Symbol, RealTexts) {
  // The expected texts are the shortest digits that read back as the same double, with .0 on whole
  // values written without an exponent. Exponents appear from 1e16 up and below 0.0001, with at
  // least two digits. These texts go into the table of a package, so another format would change
  // its bytes.
  struct Row {
    double value;
    const char* text;
  } rows[] = {{5.0, "5.0"},
              {0.0001, "0.0001"},
              {0.12, "0.12"},
              {1e15, "1000000000000000.0"},
              {1e-05, "1e-05"},
              {1.5e-07, "1.5e-07"},
              {1e16, "1e+16"},
              {1.2345678901234568e+17, "1.2345678901234568e+17"},
              {0.1 + 0.2, "0.30000000000000004"},
              {-2.5, "-2.5"},
              {123456.789, "123456.789"},
              {5e-324, "5e-324"},
              {-0.0, "-0.0"},
              {HUGE_VAL, "inf"},
              {-HUGE_VAL, "-inf"},
              {std::nan(""), "nan"}};
  for (const Row& r : rows) EXPECT_EQ(format_real(r.value), r.text);
}

// Symbols are the keys of the tables, so values that compare equal need equal hashes, across kinds
// and for both zeros.
TEST(Symbol, EqualityAcrossKinds) {
  EXPECT_EQ(Symbol(2), Symbol(2.0));
  EXPECT_EQ(Symbol(2).hash(), Symbol(2.0).hash());
  EXPECT_EQ(Symbol(0.0), Symbol(-0.0));
  EXPECT_EQ(Symbol(0).hash(), Symbol(-0.0).hash());
  EXPECT_FALSE(Symbol(2) == Symbol(2.5));
  EXPECT_FALSE(Symbol("2") == Symbol(2));
  EXPECT_FALSE(Symbol(std::nan("")) == Symbol(std::nan("")));
  // 2^63 is no 64-bit integer, and doubles near it must not wrap onto one.
  EXPECT_FALSE(Symbol(std::numeric_limits<std::int64_t>::min()) == Symbol(9223372036854775808.0));
  EXPECT_EQ(Symbol(std::numeric_limits<std::int64_t>::min()), Symbol(-9223372036854775808.0));
}

struct TableTextCase {
  const char* name;
  const char* text;
  std::vector<std::tuple<Symbol::Kind, std::string, std::string>> entries;
};

class CodeTableText : public testing::TestWithParam<TableTextCase> {};

TEST_P(CodeTableText, Reads) {
  const CodeTable table = HuffmanCoder()._deserialize_codes(GetParam().text);
  std::vector<std::tuple<Symbol::Kind, std::string, std::string>> got;
  for (const auto& [symbol, code] : table) got.emplace_back(symbol.kind(), symbol.to_text(), code);
  EXPECT_EQ(got, GetParam().entries);
}

using K = Symbol::Kind;
// An item is one type character, the symbol's text up to the first colon, then the code; items
// that cannot be read this way are skipped. In ReplacedEntryKeepsFirstKind, f2.0 equals the key
// i2, so only the code changes, to 1, while kind and place stay. The type character may take
// several bytes, as C3 A9 does in UTF-8; its literal is split because the escape would otherwise
// swallow the 7 as a further hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeTableText,
    testing::Values(
        TableTextCase{"Empty", "", {}},
        TableTextCase{"EmptyItemSkipped", "i1:0||i2:10", {{K::Integer, "1", "0"}, {K::Integer, "2", "10"}}},
        TableTextCase{
            "ItemWithoutColonSkipped", "i1:0|x|i2:10", {{K::Integer, "1", "0"}, {K::Integer, "2", "10"}}},
        TableTextCase{"UnreadableIntegerSkipped", "iabc:0", {}},
        TableTextCase{"UnreadableRealSkipped", "f1.2.3:0|i4:1", {{K::Integer, "4", "1"}}},
        TableTextCase{"ExponentReal", "f1e-05:10", {{K::Real, "1e-05", "10"}}},
        TableTextCase{"EmptyText", "s:0", {{K::Text, "", "0"}}},
        TableTextCase{"CodeKeepsLaterColons", "sa:b:1", {{K::Text, "a", "b:1"}}},
        TableTextCase{"UnknownTypeIsText", "q7:1", {{K::Text, "7", "1"}}},
        TableTextCase{"MultiByteTypeCharacter",
                      "\xC3\xA9"
                      "7:1",
                      {{K::Text, "7", "1"}}},
        TableTextCase{"ReplacedEntryKeepsFirstKind",
                      "i2:0|f2.0:1|i3:11",
                      {{K::Integer, "2", "1"}, {K::Integer, "3", "11"}}},
        TableTextCase{"NothingAfterType", ":5", {}},
        TableTextCase{
            "BlanksAndPlus", "i +7 :0|f -1.5:1|i+-3:11", {{K::Integer, "7", "0"}, {K::Real, "-1.5", "1"}}},
        TableTextCase{"IntegerBeyond64BitsSkipped", "i99999999999999999999:0", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTableText, TextSymbolsWithSeparatorsDoNotSurvive) {
  HuffmanCoder coder;
  const Bytes package = coder.package(Symbols{"a:b", "a:b", "c|d"});
  const HuffmanUnpacked unpacked = coder.unpackage(package);
  std::vector<std::string> got;
  for (const auto& [symbol, code] : unpacked.codes) got.push_back(symbol.to_text() + "=" + code);
  // "sc|d:0" splits into "sc" (no colon, skipped) and "d:0" (type d, empty text).
  EXPECT_EQ(table_text(coder.codes), "sc|d:0|sa:b:1");
  // The other item, "sa:b:1", splits at the first colon into the text a and the code b:1. Neither
  // symbol comes back, yet no error is raised.
  EXPECT_EQ(got, (std::vector<std::string>{"=0", "a=b:1"}));
}

// ---------------------------------------------------------------------------
// Package bytes

struct PackageCase {
  const char* name;
  Symbols data;
  int precision;
  // Layout, with lengths big-endian: 4 bytes for the table's length, 4 for the number of code
  // bits, 1 for the padding bits, 1 for the precision, then table text and bits. In Skewed the
  // table has 16 characters (hex 10), the codes 0 0 10 11 make 6 bits, and 2 zeros complete the
  // byte 00101100, hex 2C.
  Bytes bytes;
};

class HuffmanPackage : public testing::TestWithParam<PackageCase> {};

TEST_P(HuffmanPackage, BytesAndBack) {
  const PackageCase& c = GetParam();
  HuffmanCoder coder(c.precision);
  EXPECT_EQ(coder.compress(c.data), c.bytes);

  // Starts with the default precision, so the check below shows that decompress takes over the one
  // in the package.
  HuffmanCoder reader;
  // Compared with the coder's own decoding rather than with the input, which rounding may have
  // changed: 0.125 comes back as 0.12.
  EXPECT_EQ(describe(reader.decompress(c.bytes)), describe(coder.decode(coder.encode(c.data).first)));
  EXPECT_EQ(reader.precision, c.precision);

  // all_of also holds for an empty list, so the Empty case runs through the 16-bit overloads too.
  const bool integers = std::all_of(c.data.begin(), c.data.end(),
                                    [](const Symbol& s) { return s.kind() == Symbol::Kind::Integer; });
  if (integers && c.precision == 0) {
    const std::vector<std::int16_t> values = as_int16(c.data);
    EXPECT_EQ(HuffmanCoder().compress(values), c.bytes);
    EXPECT_EQ(HuffmanCoder().decompress_int16(c.bytes), values);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HuffmanPackage,
    testing::Values(
        PackageCase{
            "Skewed", {1, 1, 2, 3}, 0, hex("00000010 00000006 02 00") + "i1:0|i2:10|i3:11" + hex("2C")},
        PackageCase{"Empty", {}, 0, hex("00000000 00000000 00 00")},
        PackageCase{"EmptyKeepsPrecision", {}, 3, hex("00000000 00000000 00 03")},
        PackageCase{"SingleSymbol", {5, 5, 5}, 0, hex("00000004 00000003 05 00") + "i5:0" + hex("00")},
        PackageCase{"Reals",
                    {0.125, 0.135, 2.5, 2.5},
                    2,
                    hex("00000018 00000006 02 02") + "f2.5:0|f0.12:10|f0.14:11" + hex("B0")},
        PackageCase{"WholeBytes",
                    {1, 2, 3, 4, 1, 2, 3, 4},
                    0,
                    hex("00000017 00000010 00 00") + "i1:00|i4:01|i3:10|i2:11" + hex("39 39")},
        PackageCase{
            "Negative", {-3, -3, 300}, 0, hex("0000000C 00000003 05 00") + "i300:0|i-3:1" + hex("C0")}),
    [](const auto& info) { return std::string(info.param.name); });

// Malformed packages give the same outcome through the symbol and the 16-bit decoders.
struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* error;  // substring of the message, or nullptr for a result
  std::vector<std::int16_t> values;
};

class MalformedPackage : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPackage, Outcome) {
  const MalformedCase& c = GetParam();
  // A fatal assertion in here leaves only the lambda, so the second decoder is still checked after
  // the first has failed.
  const auto check = [&](auto decode, const char* path) {
    try {
      const std::vector<std::int16_t> got = decode();
      EXPECT_EQ(c.error, nullptr) << path << " decoded instead of failing";
      EXPECT_EQ(got, c.values) << path;
    } catch (const HuffmanError& e) {
      ASSERT_NE(c.error, nullptr) << path << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << path << ": " << e.what();
    }
  };
  check([&] { return as_int16(HuffmanCoder().decompress(c.bytes)); }, "symbols");
  check([&] { return HuffmanCoder().decompress_int16(c.bytes); }, "int16");
}

const Bytes kSkewed = hex("00000010 00000006 02 00") + "i1:0|i2:10|i3:11" + hex("2C");

// The table must fit into the package, but the bit count is only an upper limit: FFFFFFFF with a
// single zero byte and the code 0 gives eight symbols. In PrefixOfNoCodeStops the byte 4F is
// 01001111 and reads 0, 10, 0; no code starts with 11, so decoding ends there with three values
// and no error. If two symbols share a code, the later entry wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPackage,
    testing::Values(
        MalformedCase{"EmptyBytes", {}, "Invalid package format", {}},
        MalformedCase{"NineBytes", hex("00000000 00000000 00"), "Invalid package format", {}},
        MalformedCase{"CodesOneBeyondEnd",
                      hex("00000011 00000006 02 00") + "i1:0|i2:10|i3:11",
                      "Corrupted package - codes length mismatch",
                      {}},
        MalformedCase{"CodesLengthHuge",
                      hex("FFFFFFFF FFFFFFFF 00 00 69"),
                      "Corrupted package - codes length mismatch",
                      {}},
        MalformedCase{"InvalidUtf8", hex("00000004 00000001 07 00 69 31 3A C0 00"), "UTF-8", {}},
        MalformedCase{"Surrogate", hex("00000005 00000001 07 00 73 ED A0 80 3A 00"), "UTF-8", {}},
        MalformedCase{"EmptyTableWithBits",
                      hex("00000000 00000003 05 00 00"),
                      "No code table provided for decoding",
                      {}},
        MalformedCase{"TableEndsPackage", hex("00000004 00000003 05 00") + "i5:0", nullptr, {}},
        MalformedCase{"HugeBitCountReadsWhatIsThere",
                      hex("00000004 FFFFFFFF 00 00") + "i5:0" + hex("00"),
                      nullptr,
                      {5, 5, 5, 5, 5, 5, 5, 5}},
        MalformedCase{"ExtraBytesIgnored", kSkewed + hex("FF FF"), nullptr, {1, 1, 2, 3}},
        MalformedCase{"PaddingByteIgnored",
                      hex("00000010 00000006 07 00") + "i1:0|i2:10|i3:11" + hex("2C"),
                      nullptr,
                      {1, 1, 2, 3}},
        MalformedCase{"PrefixOfNoCodeStops",
                      hex("0000000A 00000008 00 00") + "i1:0|i2:10" + hex("4F"),
                      nullptr,
                      {1, 2, 1}},
        MalformedCase{
            "SharedCodeLaterWins", hex("00000009 00000002 06 00") + "i1:0|i2:0" + hex("00"), nullptr, {2, 2}},
        MalformedCase{"ShortestCodeWins",
                      hex("0000000A 00000003 05 00") + "i1:0|i2:01" + hex("00"),
                      nullptr,
                      {1, 1, 1}},
        MalformedCase{"EmptyCodeNeverMatches",
                      hex("00000008 00000002 06 00") + "i1:|i2:1" + hex("C0"),
                      nullptr,
                      {2, 2}},
        MalformedCase{
            "TextSymbolIsNot16Bit", hex("00000004 00000001 07 00") + "sa:0" + hex("00"), "16-bit", {}},
        MalformedCase{
            "IntegerBeyond16Bit", hex("00000008 00000001 07 00") + "i40000:0" + hex("00"), "16-bit", {}},
        MalformedCase{
            "IntegralRealIsAccepted", hex("00000007 00000001 07 00") + "f-2.0:0" + hex("00"), nullptr, {-2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanPackage, PrecisionMustFitAByte) {
  // The precision takes one byte of the package, and these values lie just outside 0 to 255. Both
  // overloads must refuse them.
  for (int precision : {-1, 256}) {
    HuffmanCoder coder(precision);
    EXPECT_THROW(coder.package(Symbols{1.5}), HuffmanError) << precision;
    EXPECT_THROW(coder.package(std::vector<std::int16_t>{1}), HuffmanError) << precision;
  }
}

// With one decimal place 4 is stored as the real 4.0, so the 16-bit overload has to write the same
// real entries as the symbols.
TEST(HuffmanPackage, Int16WithDecimalPrecisionMatchesSymbols) {
  const std::vector<std::int16_t> values{4, -1, 4, 7};
  EXPECT_EQ(HuffmanCoder(1).package(values), HuffmanCoder(1).package(Symbols(values.begin(), values.end())));
}

// ---------------------------------------------------------------------------
// The 16-bit path against the symbol path

// The decoded values, or the error's message; every "not a 16-bit integer"
// failure counts as one outcome, whatever symbol caused it.
template <class Decode>
std::string outcome(Decode decode) {
  // Only HuffmanError is turned into text; another exception type escapes and fails the calling
  // test.
  try {
    return testing::PrintToString(decode());
  } catch (const HuffmanError& e) {
    const std::string message = e.what();
    return message.find("16-bit") != std::string::npos ? "not a 16-bit integer" : message;
  }
}

std::vector<std::int16_t> random_values(std::mt19937& rng, int shape, std::size_t n) {
  std::vector<std::int16_t> v(n);
  std::uniform_int_distribution<int> full(-32768, 32767);
  std::geometric_distribution<int> geometric(0.15);
  std::normal_distribution<double> laplace_like(0.0, 3.0);
  const auto constant = static_cast<std::int16_t>(full(rng));
  for (auto& x : v) {
    switch (shape) {
      case 0:  // skewed around zero, like quantised coefficients
        x = static_cast<std::int16_t>(std::lround(laplace_like(rng) * std::abs(laplace_like(rng))));
        break;
      case 1:  // uniform over the whole range
        x = static_cast<std::int16_t>(full(rng));
        break;
      case 2:
        x = constant;
        break;
      case 3:
        x = static_cast<std::int16_t>(rng() % 2 ? -32768 : 32767);
        break;
      case 4:  // few values of equal counts: ties everywhere
        x = static_cast<std::int16_t>(rng() % 16 * 3);
        break;
      default:  // geometric: long codes beyond the decoding table
        // The cap keeps the value within 16 bits before the sign is applied, whichever sign is
        // drawn.
        x = static_cast<std::int16_t>(std::min(geometric(rng), 32767) * (rng() % 2 ? 1 : -1));
        break;
    }
  }
  // The sorted order sets which value occurs first, and so where equal counts start out in the
  // heap.
  if (shape == 4) std::sort(v.begin(), v.end());  // equal counts in sorted order
  return v;
}

TEST(HuffmanInt16Path, MatchesSymbolPathOnRandomSequences) {
  const auto seed = static_cast<unsigned>(test_seed());
  std::mt19937 rng(seed);
  for (int round = 0; round < 240; ++round) {
    const int shape = round % 6;
    // Rounds 0 to 5 give an empty sequence and 6 to 11 a single value, so each shape meets both.
    // Later rounds draw 1 to 600 values, or up to 40000 if the round is divisible by 3, which
    // falls on shapes 0 and 3.
    const std::size_t n = round < 12 ? round / 6 : 1 + rng() % (round % 3 == 0 ? 40000 : 600);
    const std::vector<std::int16_t> values = random_values(rng, shape, n);
    const Symbols symbols(values.begin(), values.end());
    SCOPED_TRACE("round " + std::to_string(round) + ", shape " + std::to_string(shape) + ", n " +
                 std::to_string(n));

    // Two coders, because encoding leaves codes and tree in the object. The decoders below are new
    // ones and so know nothing but the package.
    HuffmanCoder fast, general;
    const Bytes package = fast.package(values);
    ASSERT_EQ(package, general.package(symbols));
    EXPECT_EQ(table_text(fast.codes), table_text(general.codes));
    EXPECT_EQ(HuffmanCoder().decompress_int16(package), values);
    EXPECT_EQ(as_int16(HuffmanCoder().decompress(package)), values);
    // The size hint only presizes: too small or absurdly large changes nothing.
    EXPECT_EQ(HuffmanCoder().decompress_int16(package, 1), values);
    EXPECT_EQ(HuffmanCoder().decompress_int16(package, std::size_t{1} << 40), values);
    // Into caller memory: the values come first, whatever room follows them.
    for (const std::size_t room : {values.size(), values.size() + 100}) {
      std::vector<std::int16_t> into(room, 0x5555);
      ASSERT_EQ(HuffmanCoder().decompress_int16_into(package, into), values.size());
      EXPECT_EQ(std::vector<std::int16_t>(into.begin(), into.begin() + std::ptrdiff_t(values.size())),
                values);
    }

    // Damaged packages: both decoders agree on the values or on the message.
    for (int damage = 0; damage < 4; ++damage) {
      Bytes broken = package;
      if (damage == 3) {
        // Keeps between 0 bytes and the full length, so the cut can fall in the header, the table
        // or the bits, or remove nothing.
        broken.resize(rng() % (broken.size() + 1));
      } else if (broken.size() > 10) {
        // Flips one bit behind the ten-byte header, in the table text or the packed bits. The
        // package of an empty sequence is the header alone and stays as it is.
        broken[10 + rng() % (broken.size() - 10)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      ASSERT_EQ(outcome([&] { return HuffmanCoder().decompress_int16(broken); }),
                outcome([&] { return as_int16(HuffmanCoder().decompress(broken)); }))
          << "damage " << damage;
    }
  }
}

TEST(HuffmanInt16Path, CodesLongerThanThirtyTwoBits) {
  // Fibonacci counts make a comb-shaped tree: 35 values give codes of 34 bits.
  std::vector<std::int16_t> values;
  // Counts run 1, 1, 2, 3, 5 up to 9227465. The merged leaves weigh less than the next count but
  // one, so a merge adds a single leaf and one level: 35 leaves need 34. The sequence has 24157816
  // values, about 48 MB.
  std::uint64_t a = 1, b = 1;
  for (int v = 0; v < 35; ++v) {
    values.insert(values.end(), a, static_cast<std::int16_t>(v));
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  HuffmanCoder coder;
  const Bytes package = coder.package(values);
  std::size_t longest = 0;
  for (const auto& [symbol, code] : coder.codes) longest = std::max(longest, code.size());
  // Fails if the counts no longer lead past 32 bits; the round trip below would then say nothing
  // about long codes.
  EXPECT_GT(longest, 32u);
  EXPECT_EQ(HuffmanCoder().decompress_int16(package), values);
}

TEST(HuffmanInt16Path, StopsForGoodAtAPrefixThatNoCodeContinues) {
  // A code table with a 13-bit code; the bits after the first value start like
  // it but take a branch that no code has. Decoding ends there; the zeros after
  // it must not be decoded as if the dead prefix had been a code.
  const std::string table = "i0:0|i1:10|i2:1100000000000";
  // The table text has 27 characters (hex 1B) and 80 bits follow (hex 50). The bytes 60 04 read 0,
  // then 11, ten zeros and a 1 where the code of i2 has its eleventh zero, so the mismatch comes
  // only at the 13th and last bit of that code.
  const Bytes package = hex("0000001B 00000050 00 00") + table + hex("60 04 00 00 00 00 00 00 00 00");
  EXPECT_EQ(as_int16(HuffmanCoder().decompress(package)), std::vector<std::int16_t>{0});
  EXPECT_EQ(HuffmanCoder().decompress_int16(package), std::vector<std::int16_t>{0});
}

// The bit writer against the codes' bits packed one by one: lengths of 1 to 64
// bits at every alignment, zero padding in the last byte, and nothing written
// beyond the 4 bytes of slack it may use.
TEST(HuffmanBitWriter, PacksCodesMsbFirstWithinItsSlack) {
  std::mt19937_64 rng(test_seed());
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<std::uint64_t, unsigned>> codes(rng() % 300);
    std::vector<bool> bits;
    for (auto& [code, length] : codes) {
      length = 1 + static_cast<unsigned>(rng() % 64);
      // Shifting a 64-bit value by 64 is undefined, so that length is handled apart. Shorter codes
      // are masked, so put receives no bits set above the length.
      code = length == 64 ? rng() : rng() & ((std::uint64_t{1} << length) - 1);
      for (unsigned k = length; k-- > 0;) bits.push_back((code >> k) & 1);
    }
    const std::size_t packed = (bits.size() + 7) / 8;
    Bytes expected(packed, 0);
    // Bit 0 is the highest bit of byte 0; bit 10, for example, sets 0x20 in byte 1.
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) expected[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));

    // The 4 bytes of slack are left out of both comparisons, as the writer may leave anything
    // there. The 8 guard bytes behind them must keep their A5.
    Bytes out(packed + 4 + 8, 0xA5);
    huffman::BitWriter writer(out.data());
    for (const auto& [code, length] : codes) writer.put(code, length);
    writer.finish();
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bits.size()) + " bits");
    EXPECT_EQ(Bytes(out.begin(), out.begin() + std::ptrdiff_t(packed)), expected);
    EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(packed + 4), out.end()), Bytes(8, 0xA5));
  }
}

}  // namespace
