/*
 * Unit tests that pin down how IniFile parses text, finds names, converts typed values and writes
 * its file. Parse cases load text through LoadFromText and compare what ToText gives back: CR LF
 * after each line and an empty line after each section. Look-up tests cover names matched without
 * regard to case or surrounding blanks, the first match winning among duplicates, and the key
 * index after writes, deletes and copies. Typed tests tabulate integer, boolean and float
 * conversions, and robustness tests require that a reload reproduces the written text. The on-disk
 * fixture gives each test its own temporary folder, where UpdateFile's scratch file, single retry
 * and failure reports are checked.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"

namespace vx {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Builds an object from text alone, with no file name; the result of LoadFromText is ignored
// because the tests only look at the content.
IniFile FromText(std::string_view text) {
  IniFile ini;
  ini.LoadFromText(text);
  return ini;
}

// ---------------------------------------------------------------------------
// Parsing: every case is input text and the file the object writes back.

struct ParseCase {
  // Also becomes the generated test name through the instantiation's name lambda, so it must be a
  // unique identifier.
  const char* name;
  // Both texts are std::string, not const char*, so the cases built with the s suffix keep their
  // embedded NUL bytes.
  std::string input;
  std::string expected;
};

class IniParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParseTest, WritesBackCanonicalText) {
  // The canonical form ends each line with CR LF and puts an empty line after every section, the
  // last one included; empty input writes back as an empty string.
  EXPECT_EQ(FromText(GetParam().input).ToText(), GetParam().expected);
}

// Among the cases: text before the first header is dropped, while a line without "=" inside a
// section is kept, trimmed. A header needs both brackets, and a later "]" stays part of the name.
// A lone CR, a LF and CR LF each end a line. A NUL inside a value is kept, but a line holding only
// a NUL is dropped like a blank one.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", ""}, ParseCase{"OneKey", "[A]\nk=v\n", "[A]\r\nk=v\r\n\r\n"},
        ParseCase{"NoFinalLineEnd", "[A]\r\nk=v", "[A]\r\nk=v\r\n\r\n"},
        ParseCase{"EmptySection", "[A]", "[A]\r\n\r\n"},
        ParseCase{"BlanksAroundEverything", "  [ A B ]  \r\n\t k  =  v w \t\r\n",
                  "[A B]\r\nk=v w\r\n\r\n"},
        ParseCase{"ValueKeepsQuotesAndLaterEquals", "[A]\nk=\" x=y \"\n",
                  "[A]\r\nk=\" x=y \"\r\n\r\n"},
        ParseCase{"EmptyValue", "[A]\nk=\n", "[A]\r\nk=\r\n\r\n"},
        ParseCase{"EmptyKeyName", "[A]\n=v\n", "[A]\r\n=v\r\n\r\n"},
        ParseCase{"EmptySectionName", "[]\nk=v\n", "[]\r\nk=v\r\n\r\n"},
        ParseCase{"CommentsAndBlankLinesDropped", "; head\n\n[A]\n ; note\nk=v\n\n\n[B]\n",
                  "[A]\r\nk=v\r\n\r\n[B]\r\n\r\n"},
        ParseCase{"LinesBeforeFirstSectionDropped", "k=v\nloose\n[A]\nj=w\n", "[A]\r\nj=w\r\n\r\n"},
        ParseCase{"LineWithoutEqualsKeptTrimmed", "[A]\n  loose text  \nk=v\n",
                  "[A]\r\nloose text\r\nk=v\r\n\r\n"},
        ParseCase{"OpenBracketOnlyIsNotAHeader", "[A]\n[B\nk=v\n", "[A]\r\n[B\r\nk=v\r\n\r\n"},
        ParseCase{"CloseBracketOnlyIsNotAHeader", "[A]\nB]\n", "[A]\r\nB]\r\n\r\n"},
        ParseCase{"LoneBrackets", "[\n]\n[A]\n[\n]\n", "[A]\r\n[\r\n]\r\n\r\n"},
        ParseCase{"BracketInsideSectionName", "[a]b]\nk=v\n", "[a]b]\r\nk=v\r\n\r\n"},
        ParseCase{"MixedLineEnds", "[A]\rk=1\nj=2\r\ni=3\n\r[B]",
                  "[A]\r\nk=1\r\nj=2\r\ni=3\r\n\r\n[B]\r\n\r\n"},
        ParseCase{"Utf8BomIgnored", "\xEF\xBB\xBF[A]\nk=v\n", "[A]\r\nk=v\r\n\r\n"},
        ParseCase{"DuplicatesKept", "[A]\nk=1\nK=2\n[a]\nk=3\n",
                  "[A]\r\nk=1\r\nK=2\r\n\r\n[a]\r\nk=3\r\n\r\n"},
        ParseCase{"NulBytesAreCharacters", "[A]\nk=a\0b\n"s, "[A]\r\nk=a\0b\r\n\r\n"s},
        ParseCase{"NulOnlyLineIsBlank", "[A]\n\0\nk=v"s, "[A]\r\nk=v\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Look-ups

TEST(IniLookupTest, NamesCompareWithoutCaseAndBlanks) {
  // The names contain non-ASCII letters, so case folding must work beyond ASCII; blanks around the
  // queried names are trimmed before comparing.
  IniFile ini = FromText("[Settings]\nBaseDate=42\n[Ёлка Ü]\nÆble=1\n");
  EXPECT_EQ(ini.ReadString("SETTINGS", "basedate"), "42");
  EXPECT_EQ(ini.ReadString(" settings ", " BASEDATE "), "42");
  EXPECT_EQ(ini.ReadString("ёЛКА ü", "æBLE"), "1");
  EXPECT_TRUE(ini.SectionExists("settings"));
  EXPECT_TRUE(ini.ValueExists("Settings", "BASEDATE"));
  // "Base" is only a prefix of "BaseDate", so the comparison covers the whole name.
  EXPECT_FALSE(ini.ValueExists("Settings", "Base"));
  EXPECT_FALSE(ini.SectionExists("Setting"));
}

TEST(IniLookupTest, FirstMatchWins) {
  // Both "k" and "K" match the same query, and "[a]" repeats "[A]"; look-ups must stop at the
  // first of each.
  IniFile ini = FromText("[A]\nk=1\nK=2\n[a]\nk=3\nj=4\n");
  EXPECT_EQ(ini.ReadString("A", "k"), "1");
  // The repeated section stays invisible while the first exists.
  EXPECT_FALSE(ini.ValueExists("a", "j"));
  // Listing does not merge duplicates: both spellings appear, in file order.
  EXPECT_EQ(ini.ReadSections(), (Lines{"A", "a"}));
  // ReadSection also resolves to the first matching section, so "a" lists the keys of "[A]".
  EXPECT_EQ(ini.ReadSection("a"), (Lines{"k", "K"}));

  // Deleting "K" removes the first case-insensitive match, "k=1", which leaves "K=2" as the first
  // match for "k".
  ini.DeleteKey("A", "K");
  EXPECT_EQ(ini.ReadString("A", "k"), "2");
  // Once the first "[A]" is gone, the later "[a]" becomes the visible section, with its own keys k
  // and j.
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("A", "k"), "3");
  EXPECT_EQ(ini.ReadString("A", "j"), "4");
}

// A device list's sections hold a hundred keys and more; the key index
// grows as keys arrive and must still find the first of equal names.
TEST(IniLookupTest, LargeSectionsFindEveryKeyAndTheFirstOfEqualNames) {
  std::string text = "[Big]\n";
  // The second loop repeats every seventh key in capitals (KEY0, KEY7, ... KEY994, 143 lines) with
  // the value "late", so each of those names exists twice.
  for (int i = 0; i < 1000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < 1000; i += 7) text += "KEY" + std::to_string(i) + "=late\n";
  IniFile loaded = FromText(text);
  // Reading before the bulk writes builds the index first, so each later WriteString must add its
  // new key to an existing index.
  IniFile written = FromText("[Big]\nfirst=0\n");
  EXPECT_EQ(written.ReadString("Big", "FIRST"), "0");  // indexed from here on
  // None of these names exists yet, so each write appends a key: 1 + 1000 = 1001 keys.
  for (int i = 0; i < 1000; ++i) written.WriteString("Big", "Key" + std::to_string(i), "w");
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "kEy" + std::to_string(i);
    // Queries use yet another spelling ("kEy") to check that the index folds case; for multiples
    // of 7 the earlier numbered value must win over "late".
    ASSERT_EQ(loaded.ReadString("Big", key), std::to_string(i)) << key;
    ASSERT_EQ(written.ReadString("Big", key), "w") << key;
  }
  EXPECT_FALSE(loaded.ValueExists("Big", "Key1000"));
  EXPECT_EQ(written.ReadSection("Big").size(), 1001u);
  // Removing the first Key7 must uncover the later KEY7 line in the index.
  loaded.DeleteKey("big", "key7");
  EXPECT_EQ(loaded.ReadString("Big", "Key7"), "late");
}

TEST(IniLookupTest, WritesAndCopiesBeforeAnyLookup) {
  // Key look-ups of a loaded section are prepared on first use; writes,
  // deletes and copies made before that must see the same keys.
  IniFile ini = FromText("[A]\nk=1\nK=2\n[B]\nÄpfel=3\n");
  // Written before any look-up: the first case-insensitive match "k" takes the value and keeps its
  // spelling, while "K=2" is untouched.
  ini.WriteString("a", "K", "x");
  EXPECT_EQ(ini.ReadSectionValues("A"), (Lines{"k=x", "K=2"}));
  // The copy must not share state with the original: the delete below leaves the original's key
  // readable.
  IniFile copy = ini;
  copy.DeleteKey("B", "äPFEL");
  EXPECT_FALSE(copy.ValueExists("B", "Äpfel"));
  EXPECT_EQ(ini.ReadString("b", "äpfel"), "3");
  ini.WriteString("B", "new", "4");
  EXPECT_EQ(ini.ReadString("B", "NEW"), "4");
  // A key written into an existing section is appended after its last key.
  EXPECT_EQ(ini.ReadSection("B"), (Lines{"Äpfel", "new"}));
}

TEST(IniLookupTest, DefaultsOnlyWhenAbsent) {
  IniFile ini = FromText("[A]\nempty=\nloose\n");
  // An empty value is present, so the default is not used; only an absent key or section gives it.
  EXPECT_EQ(ini.ReadString("A", "empty", "def"), "");
  EXPECT_EQ(ini.ReadString("A", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("B", "empty", "def"), "def");
  // A line without "=" is not a key.
  EXPECT_EQ(ini.ReadString("A", "loose", "def"), "def");
  EXPECT_FALSE(ini.ValueExists("A", "loose"));
  // For typed reads an empty value is not a number, so the default comes back.
  EXPECT_EQ(ini.ReadInteger("A", "empty", 7), 7);
  EXPECT_TRUE(ini.ReadBool("A", "empty", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "empty", 1.5), 1.5);
}

TEST(IniLookupTest, SectionListsSkipNonKeyLines) {
  IniFile ini = FromText("[A]\nb=2\nloose\n=e\na=1\n[B]\n");
  // "=e" lists as the empty key name ""; "loose" has no "=" and is left out, as it is from
  // ReadSectionValues.
  EXPECT_EQ(ini.ReadSection("a"), (Lines{"b", "", "a"}));
  EXPECT_EQ(ini.ReadSectionValues("a"), (Lines{"b=2", "=e", "a=1"}));
  EXPECT_TRUE(ini.ReadSection("B").empty());
  EXPECT_TRUE(ini.ReadSection("C").empty());
  EXPECT_TRUE(ini.ReadSectionValues("C").empty());
  EXPECT_EQ(ini.ReadSections(), (Lines{"A", "B"}));
  std::string text = "x\n";
  // Appends each "key=value" followed by the given separator and returns the number of lines
  // added: 3 here.
  EXPECT_EQ(ini.AppendSectionValues("a", text, "\r\n"), 3u);
  EXPECT_EQ(text, "x\nb=2\r\n=e\r\na=1\r\n");
  // An absent section appends nothing and returns 0; the text stays as it was.
  EXPECT_EQ(ini.AppendSectionValues("C", text, "\r\n"), 0u);
  EXPECT_EQ(text, "x\nb=2\r\n=e\r\na=1\r\n");
}

// ---------------------------------------------------------------------------
// Typed reads

struct IntCase {
  const char* text;
  int32_t expected;  // kDef when the text is not an integer
};
// Chosen so it equals none of the expected results, so a wrongful fallback to the default cannot
// pass as a parsed value.
constexpr int32_t kDef = 12345;

class IniReadIntegerTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniReadIntegerTest, ParsesLikeWindowsTools) {
  IniFile ini;
  // WriteString stores the text unchanged, so only ReadInteger's parsing is under test.
  ini.WriteString("S", "k", GetParam().text);
  EXPECT_EQ(ini.ReadInteger("S", "k", kDef), GetParam().expected) << GetParam().text;
}

// Decimal text takes an optional sign and leading zeros and must fit in int32_t; one past either
// end gives the default. Hex takes "$" or "0x" in either case, may follow a minus, and is read as
// 32 bits, so $FFFFFFFF gives -1. Leading zeros do not count, so $000000000001 is 1, but a ninth
// significant digit ($100000000) overflows. Trailing letters, fractions, inner blanks, doubled
// signs and bare prefixes all fall back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadIntegerTest,
    ::testing::Values(IntCase{"0", 0}, IntCase{"42", 42}, IntCase{"+42", 42}, IntCase{"-42", -42},
                      IntCase{"007", 7}, IntCase{"-0", 0}, IntCase{"2147483647", 2147483647},
                      IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", kDef},
                      IntCase{"-2147483649", kDef}, IntCase{"99999999999999999999", kDef},
                      IntCase{"$1F", 31}, IntCase{"$1f", 31}, IntCase{"0x1F", 31},
                      IntCase{"0X1f", 31}, IntCase{"-$10", -16}, IntCase{"$7FFFFFFF", INT32_MAX},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"$000000000001", 1},
                      IntCase{"$100000000", kDef}, IntCase{"$", kDef}, IntCase{"0x", kDef},
                      IntCase{"x1F", kDef}, IntCase{"$1G", kDef}, IntCase{"1F", kDef},
                      IntCase{"12abc", kDef}, IntCase{"1.5", kDef}, IntCase{"1 2", kDef},
                      IntCase{"", kDef}, IntCase{"-", kDef}, IntCase{"+-1", kDef},
                      IntCase{"--1", kDef}, IntCase{"true", kDef}));

TEST(IniReadBoolTest, NonZeroIntegerIsTrue) {
  // ReadBool goes through integer parsing: any non-zero integer, negatives included, is true, and
  // "$0" parses as zero.
  IniFile ini = FromText("[S]\none=1\nzero=0\ntwo=2\nneg=-1\nhex=$0\nword=true\nno=false\n");
  EXPECT_TRUE(ini.ReadBool("S", "one", false));
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_TRUE(ini.ReadBool("S", "neg", false));
  EXPECT_FALSE(ini.ReadBool("S", "hex", true));
  // Words are not integers: the default stands, whichever it is.
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
  EXPECT_FALSE(ini.ReadBool("S", "word", false));
  EXPECT_TRUE(ini.ReadBool("S", "no", true));
}

// NaN cannot be compared with EXPECT_DOUBLE_EQ, so it serves as a marker that the default is
// expected.
struct FloatReadCase {
  const char* text;
  double expected;  // NaN: the default is expected
};

class IniReadFloatTest : public ::testing::TestWithParam<FloatReadCase> {};

TEST_P(IniReadFloatTest, AcceptsEitherSeparator) {
  IniFile ini;
  ini.WriteString("S", "k", GetParam().text);
  // The default differs from every expected value, so falling back can never match a real case by
  // accident.
  const double def = -777.25;
  double want = std::isnan(GetParam().expected) ? def : GetParam().expected;
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "k", def), want) << GetParam().text;
}

// "." and "," are each accepted as the decimal separator, but "1,234.5" with both is rejected. An
// exponent needs digits after "E". The words INF and NAN, an overflow such as 1e999 and hex text
// are all rejected in favour of the default.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadFloatTest,
                         ::testing::Values(FloatReadCase{"1.5", 1.5}, FloatReadCase{"1,5", 1.5},
                                           FloatReadCase{"-2.25E3", -2250}, FloatReadCase{"+4", 4},
                                           FloatReadCase{"1E-5", 1e-5},
                                           FloatReadCase{"45292.5416666667", 45292.5416666667},
                                           FloatReadCase{".5", 0.5}, FloatReadCase{"0", 0},
                                           FloatReadCase{"", NAN}, FloatReadCase{"abc", NAN},
                                           FloatReadCase{"1.2.3", NAN},
                                           FloatReadCase{"1,234.5", NAN}, FloatReadCase{"1e", NAN},
                                           FloatReadCase{"+-1", NAN}, FloatReadCase{"INF", NAN},
                                           FloatReadCase{"-inf", NAN}, FloatReadCase{"NAN", NAN},
                                           FloatReadCase{"1e999", NAN},
                                           FloatReadCase{"0x10", NAN}));

// ---------------------------------------------------------------------------
// Typed writes

struct FloatWriteCase {
  double value;
  char separator;
  const char* text;
};

class IniWriteFloatTest : public ::testing::TestWithParam<FloatWriteCase> {};

TEST_P(IniWriteFloatTest, FormatsAndReadsBack) {
  const auto& c = GetParam();
  IniFile ini;
  // WriteFloat returns true even for INF and NAN, whose text ReadFloat then refuses.
  ASSERT_TRUE(ini.WriteFloat("S", "k", c.value, c.separator));
  EXPECT_EQ(ini.ReadString("S", "k"), c.text);
  if (std::isfinite(c.value)) {
    // The round trip is checked only for finite values, with a tolerance of 1e-14 times the value:
    // 15 significant digits survive, and 0 must come back exactly.
    double back = ini.ReadFloat("S", "k", -1);
    EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14) << c.text;
  }
}

// Whole numbers get no separator. At most 15 significant digits are kept, so 45292.541666666664 is
// rounded to 45292.5416666667 and 0.1 + 0.2 prints as 0.3. 1e-5 stays plain while 1.5e-6 switches
// to "E" form, and 999999999999999 stays plain while 1e15 becomes "1E15". The chosen separator is
// used in the exponent form too.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteFloatTest,
    ::testing::Values(FloatWriteCase{0.0, '.', "0"}, FloatWriteCase{1.0, '.', "1"},
                      FloatWriteCase{-2.5, '.', "-2.5"}, FloatWriteCase{43831.5, '.', "43831.5"},
                      FloatWriteCase{43831.5, ',', "43831,5"},
                      FloatWriteCase{45292.541666666664, '.', "45292.5416666667"},
                      FloatWriteCase{0.1 + 0.2, '.', "0.3"}, FloatWriteCase{100.0, '.', "100"},
                      FloatWriteCase{1e-5, '.', "0.00001"}, FloatWriteCase{1.5e-6, '.', "1.5E-6"},
                      FloatWriteCase{1.5e-6, ',', "1,5E-6"},
                      FloatWriteCase{999999999999999.0, '.', "999999999999999"},
                      FloatWriteCase{1e15, '.', "1E15"}, FloatWriteCase{1e20, '.', "1E20"},
                      FloatWriteCase{-123456789012345678.0, '.', "-1.23456789012346E17"},
                      FloatWriteCase{INFINITY, '.', "INF"}, FloatWriteCase{NAN, '.', "NAN"}));

TEST(IniWriteTest, IntegersAndBooleans) {
  IniFile ini;
  ini.WriteInteger("S", "i", -17);
  ini.WriteInteger("S", "max", INT32_MAX);
  ini.WriteBool("S", "t", true);
  ini.WriteBool("S", "f", false);
  // Booleans are written as 1 and 0, and written keys keep their order.
  EXPECT_EQ(ini.ReadSectionValues("S"), (Lines{"i=-17", "max=2147483647", "t=1", "f=0"}));
  EXPECT_EQ(ini.ReadInteger("S", "max", 0), INT32_MAX);
  EXPECT_TRUE(ini.ReadBool("S", "t", false));
  EXPECT_FALSE(ini.ReadBool("S", "f", true));
}

TEST(IniWriteTest, KeepsFileOrder) {
  IniFile ini = FromText("[A]\nk1=1\nk2=2\n[B]\nx=1\n");
  // The section name and key match without regard to case, but the file keeps its own "A" and "k1"
  // spellings.
  ini.WriteString("a", "K1", "one");  // in place, original spelling kept
  ini.WriteString("A", "k3", "3");    // appended to its section
  ini.WriteString("C", "c", "1");     // new section at the end
  EXPECT_EQ(ini.ToText(),
            "[A]\r\nk1=one\r\nk2=2\r\nk3=3\r\n\r\n[B]\r\nx=1\r\n\r\n[C]\r\nc=1\r\n\r\n");

  // An erased section comes back at the end, not in its old place.
  ini.EraseSection("a");
  // Writing into an erased section creates a new one at the end, so the section order becomes B,
  // C, A.
  ini.WriteString("A", "k", "v");
  EXPECT_EQ(ini.ReadSections(), (Lines{"B", "C", "A"}));
}

TEST(IniWriteTest, NormalisesLikeALoadWould) {
  IniFile ini;
  // Blanks around the section, key and value are trimmed before storing.
  EXPECT_TRUE(ini.WriteString(" S ", " k ", "  v  "));
  // Each line-break character becomes a blank (CR LF gives two), and the blank from the final LF
  // is then trimmed: "line1  line2 line3".
  EXPECT_TRUE(ini.WriteString("S", "multi", "line1\r\nline2\rline3\n"));
  // The same replacement in a section name yields "S T", which is why SectionExists finds it
  // below.
  EXPECT_TRUE(ini.WriteString("S\nT", "k", "v"));
  EXPECT_EQ(ini.ReadString("S", "k"), "v");
  EXPECT_EQ(ini.ReadString("S", "multi"), "line1  line2 line3");
  EXPECT_TRUE(ini.SectionExists("S T"));

  // Whatever was written reads the same after a trip through the file form.
  IniFile reloaded = FromText(ini.ToText());
  // The text written after these normalising writes must survive a reload unchanged.
  EXPECT_EQ(reloaded.ToText(), ini.ToText());
  EXPECT_EQ(reloaded.ReadString("S", "multi"), "line1  line2 line3");
}

TEST(IniWriteTest, RefusesKeysAReloadWouldMisread) {
  IniFile ini;
  // Each of these keys would be read back as something else: a key containing "=" splits in the
  // wrong place, a leading ";" (even after a blank) makes a comment, and "[x" followed by "=v]"
  // would form a header.
  for (const char* key : {"a=b", "=", ";comment", "[x", " ;x"}) {
    EXPECT_FALSE(ini.WriteString("S", key, "v]")) << key;
  }
  // A refused write creates nothing, not even the section.
  EXPECT_FALSE(ini.SectionExists("S"));
  // An empty name, a ";" that is not first and brackets that are not at the start are all allowed
  // and survive the reload below.
  EXPECT_TRUE(ini.WriteString("S", "", "empty name"));
  EXPECT_TRUE(ini.WriteString("S", "a;b", "v"));
  EXPECT_TRUE(ini.WriteString("S", "x[y]", "v"));
  IniFile reloaded = FromText(ini.ToText());
  EXPECT_EQ(reloaded.ReadSectionValues("S"), (Lines{"=empty name", "a;b=v", "x[y]=v"}));
}

TEST(IniWriteTest, EraseDeleteAndClear) {
  IniFile ini = FromText("[A]\nk=1\nj=2\n[B]\nk=3\n");
  ini.DeleteKey("A", "K");
  // Deleting an absent key, or a key in an absent section, does nothing.
  ini.DeleteKey("A", "missing");
  ini.DeleteKey("missing", "k");
  EXPECT_EQ(ini.ReadSectionValues("A"), (Lines{"j=2"}));
  // Deleting "k" shifts "j" up one line, so the key index must follow the shift.
  EXPECT_EQ(ini.ReadString("A", "j"), "2");  // index still right after the shift

  ini.EraseSection("missing");
  ini.EraseSection("a");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_EQ(ini.ReadString("B", "k"), "3");

  // Clear empties everything; the object is then usable again, and a write starts a fresh section.
  ini.Clear();
  EXPECT_EQ(ini.ToText(), "");
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("B", "k", "new");
  EXPECT_EQ(ini.ToText(), "[B]\r\nk=new\r\n\r\n");
}

TEST(IniWriteTest, LoadReplacesContent) {
  IniFile ini = FromText("[A]\nk=1\n");
  // A second load replaces the earlier content instead of adding to it.
  ini.LoadFromText("[B]\nk=2\n");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_EQ(ini.ReadString("B", "k"), "2");
}

// ---------------------------------------------------------------------------
// Hostile input

TEST(IniRobustnessTest, HugeInput) {
  // The input is already in canonical form (CR LF, an empty line after each section), so ToText
  // must reproduce it byte for byte.
  std::string text = "[Big]\r\n";
  const int kKeys = 100000;
  for (int i = 0; i < kKeys; ++i)
    text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  // One value of 4 MiB; it counts as the 100001st key of "Big".
  text += "long=" + std::string(4 << 20, 'x') + "\r\n\r\n";
  for (int i = 0; i < 20000; ++i)
    text += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n\r\n";

  IniFile ini = FromText(text);
  // 100000 numbered keys plus "long" make kKeys + 1.
  EXPECT_EQ(ini.ReadSection("big").size(), static_cast<size_t>(kKeys) + 1);
  EXPECT_EQ(ini.ReadInteger("BIG", "key99999", -1), 99999);
  EXPECT_EQ(ini.ReadString("Big", "long").size(), 4u << 20);
  EXPECT_EQ(ini.ReadInteger("s19999", "K", -1), 19999);
  // 20000 "[S…]" sections plus "Big" make 20001.
  EXPECT_EQ(ini.ReadSections().size(), 20001u);
  EXPECT_EQ(ini.ToText(), text);
}

TEST(IniRobustnessTest, RandomBytesLoadAndSettle) {
  // Whatever the input, one load normalises it: loading the written text
  // again must give the same text.
  std::mt19937 rng(20240607);
  // The alphabet holds the bytes that drive the syntax (brackets, "=", ";", blanks, each
  // line-break character), a multi-byte UTF-8 letter, a byte that is not valid UTF-8 and a NUL
  // kept by the s suffix. The generator has a fixed seed, so every run sees the same inputs.
  const std::string alphabet = "[]=; \t\r\nab\xC3\xA9\xFF\0"s;
  for (int round = 0; round < 300; ++round) {
    std::string input;
    size_t len = rng() % 400;
    for (size_t i = 0; i < len; ++i) input += alphabet[rng() % alphabet.size()];
    IniFile ini = FromText(input);
    std::string once = ini.ToText();
    // After one normalising load the form is fixed: a second load must change nothing.
    EXPECT_EQ(FromText(once).ToText(), once) << "round " << round;
    for (const auto& s : ini.ReadSections()) {
      // Every key that ReadSection lists must also be found by a look-up, so the listing and the
      // index agree.
      for (const auto& k : ini.ReadSection(s)) EXPECT_TRUE(ini.ValueExists(s, k));
    }
  }
}

// ---------------------------------------------------------------------------
// Files

class IniFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name plus a steady-clock count keeps the folders of repeated or concurrent runs
    // apart.
    dir_ = fs::temp_directory_path() /
           ("vx_ini_" + std::string(info->name()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void Put(const fs::path& p, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, with no line-end translation, so encodings and CR LF
    // are tested exactly.
    std::ofstream f(p, std::ios::binary);
    f << bytes;
  }
  static std::string Get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Sorted, so tests can compare the whole folder content and prove that no scratch or backup file
  // stayed behind.
  Lines DirNames() const {
    Lines names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(IniFileOnDiskTest, ReadsEveryEncoding) {
  const std::string body = "[Gerät]\r\nName=Überwachung\r\n";
  // The "ansi" bytes are split into two literals because the letters "be" after "\xDC" are hex
  // digits and would otherwise extend the escape.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8", body},
      {"utf8bom", "\xEF\xBB\xBF" + body},
      {"utf16le", "\xFF\xFE" + Utf16LeBytes(Utf8ToUtf16(body))},
      {"ansi",
       "[Ger\xE4t]\r\nName=\xDC"
       "berwachung\r\n"},
  };
  for (const auto& c : cases) {
    fs::path p = dir_ / (std::string(c.name) + ".ini");
    Put(p, c.bytes);
    IniFile ini;
    EXPECT_TRUE(ini.LoadFromFile(p)) << c.name;
    // FileName reports the path given to LoadFromFile.
    EXPECT_EQ(ini.FileName().string(), p.string());
    EXPECT_EQ(ini.ReadString("GERÄT", "name"), "Überwachung") << c.name;
  }
}

TEST_F(IniFileOnDiskTest, MissingFileIsEmptyAndCreatedOnUpdate) {
  fs::path p = dir_ / "new.ini";
  // A constructor given a missing path leaves the object empty; no file is created until an
  // update.
  IniFile ini(p);
  EXPECT_EQ(ini.FileName().string(), p.string());
  EXPECT_TRUE(ini.ReadSections().empty());
  // Loading a missing file returns false.
  EXPECT_FALSE(ini.LoadFromFile(p));

  ini.WriteString("Settings", "Name", "Müller");
  ini.WriteInteger("Settings", "Count", 3);
  ASSERT_TRUE(ini.UpdateFile());
  // UTF-8 without BOM, CR LF, an empty line after each section.
  EXPECT_EQ(Get(p), "[Settings]\r\nName=M\xC3\xBCller\r\nCount=3\r\n\r\n");
  EXPECT_EQ(DirNames(), (Lines{"new.ini"}));

  IniFile again(p);
  EXPECT_EQ(again.ReadString("settings", "name"), "Müller");
}

TEST_F(IniFileOnDiskTest, UnreadablePathLeavesObjectEmpty) {
  IniFile ini = FromText("[A]\nk=v\n");
  fs::create_directory(dir_ / "folder.ini");
  // A directory cannot be read as a file; the failed load still clears the earlier content.
  EXPECT_FALSE(ini.LoadFromFile(dir_ / "folder.ini"));
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFileOnDiskTest, UpdateReplacesWholeFile) {
  fs::path p = dir_ / "Scan.ini";
  Put(p, "[Old]\nlots=" + std::string(1000, 'x') + "\n; comment\n");
  IniFile ini(p);
  ini.EraseSection("Old");
  ini.WriteString("New", "k", "v");
  ASSERT_TRUE(ini.UpdateFile());
  // The file is replaced as a whole: the old section and the comment are gone, not merged.
  EXPECT_EQ(Get(p), "[New]\r\nk=v\r\n\r\n");
  // No scratch file and no moved-aside copy stays behind.
  EXPECT_EQ(DirNames(), (Lines{"Scan.ini"}));
}

TEST_F(IniFileOnDiskTest, UpdateOverwritesStaleScratchFile) {
  fs::path p = dir_ / "a.ini";
  // fs::path(p) copies p before += appends the suffix, so p itself still names the target.
  Put(fs::path(p) += std::string(IniFile::kTempSuffix),
      "left over from a crash, longer than the file");
  IniFile ini = FromText("[A]\nk=1\n");
  // An object loaded from text gets a target only through SetFileName.
  ini.SetFileName(p);
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(Get(p), "[A]\r\nk=1\r\n\r\n");
  EXPECT_EQ(DirNames(), (Lines{"a.ini"}));
}

// The retry: the first attempt fails because a folder stands where the file
// goes; the injected wait stands in for the pause and for whatever frees the
// path in the meantime.
struct RetryCase {
  const char* name;
  bool freed_during_wait;
};

class IniUpdateRetryTest : public IniFileOnDiskTest,
                           public ::testing::WithParamInterface<RetryCase> {};

// A folder stands at the target path, so the first attempt fails. The injected wait records the
// delay and may remove the folder, which decides whether the second and last attempt can succeed.
TEST_P(IniUpdateRetryTest, RetriesOnceAfterTheDelay) {
  fs::path p = dir_ / "Devices.ini";
  fs::create_directories(p / "sub");
  // The doubled backslash in the literal is one backslash in the value, kept as it is in the file.
  IniFile ini = FromText("[1]\nHardId=PCI\\VEN_8086\n");
  ini.SetFileName(p);
  // The default pause before the retry is one second.
  EXPECT_EQ(ini.RetryDelay(), std::chrono::milliseconds(1000));

  std::vector<std::chrono::milliseconds> waits;
  ini.SetRetryWait([&](std::chrono::milliseconds d) {
    waits.push_back(d);
    if (GetParam().freed_during_wait) fs::remove_all(p);
  });
  std::vector<std::pair<int, std::string>> failures;
  // The callback gets the 1-based attempt number, the path and a non-zero error code for each
  // failed attempt.
  bool ok = ini.UpdateFileWith([&](int attempt, const fs::path& path, uint32_t code) {
    failures.emplace_back(attempt, path.string());
    EXPECT_NE(code, 0u);
  });

  // In both cases there is exactly one wait, of the full delay, between the two attempts.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
  if (GetParam().freed_during_wait) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(failures, (std::vector<std::pair<int, std::string>>{{1, p.string()}}));
    EXPECT_EQ(Get(p), "[1]\r\nHardId=PCI\\VEN_8086\r\n\r\n");
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(failures,
              (std::vector<std::pair<int, std::string>>{{1, p.string()}, {2, p.string()}}));
    EXPECT_TRUE(fs::is_directory(p / "sub"));  // the folder is never touched
  }
  // Only the target name is left, as a file or as the untouched folder; no scratch file remains.
  EXPECT_EQ(DirNames(), (Lines{"Devices.ini"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, IniUpdateRetryTest,
                         ::testing::Values(RetryCase{"SecondAttemptSucceeds", true},
                                           RetryCase{"BothAttemptsFail", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileOnDiskTest, FailedUpdateLeavesOldFileAsItWas) {
  fs::path p = dir_ / "x.status";
  Put(p, "[Settings]\r\nStatus=Downloaded\r\n");
  // A folder in place of the scratch file makes every attempt fail before
  // the old file is touched.
  fs::path scratch = fs::path(p) += std::string(IniFile::kTempSuffix);
  fs::create_directories(scratch / "keep");

  IniFile ini(p);
  ini.WriteString("Settings", "Status", "Installed");
  int waits = 0;
  ini.SetRetryWait([&](std::chrono::milliseconds) { ++waits; });
  // Every attempt fails on the scratch file, and only one wait comes between the two attempts.
  EXPECT_FALSE(ini.UpdateFile(IniUpdateLog::Numbered("CreateInstallSnapshots", 2)));
  EXPECT_EQ(waits, 1);
  // The old file is left byte for byte, not even rewritten in canonical form.
  EXPECT_EQ(Get(p), "[Settings]\r\nStatus=Downloaded\r\n");
  EXPECT_TRUE(fs::is_directory(scratch / "keep"));
}

TEST_F(IniFileOnDiskTest, UpdateFailsWithoutUsableName) {
  int waits = 0;
  IniFile unnamed;
  unnamed.SetRetryWait([&](std::chrono::milliseconds) { ++waits; });
  // Even without a file name the update goes through the retry, as the wait count of 2 over both
  // objects shows.
  EXPECT_FALSE(unnamed.UpdateFile());

  IniFile no_folder;
  no_folder.SetFileName(dir_ / "missing" / "a.ini");
  no_folder.SetRetryWait([&](std::chrono::milliseconds) { ++waits; });
  EXPECT_FALSE(no_folder.UpdateFile());
  // A missing parent folder is not created; the update fails instead.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(waits, 2);
}

TEST_F(IniFileOnDiskTest, SaveToFileIsOneSilentAttempt) {
  IniFile ini = FromText("[A]\nk=v\n");
  uint32_t code = 99;
  // SaveToFile makes one attempt with no wait or retry and reports the error code through its last
  // argument: 0 on success.
  ASSERT_TRUE(ini.SaveToFile(dir_ / "copy.ini", code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Get(dir_ / "copy.ini"), ini.ToText());
  // The temporary directory itself is not a writable file, so the save fails with a non-zero code.
  EXPECT_FALSE(ini.SaveToFile(dir_, code));
  EXPECT_NE(code, 0u);
}

TEST(IniUpdateLogTest, MessagePairs) {
  IniUpdateLog plain;
  // The default pair carries no number; the second message marks the second attempt.
  EXPECT_EQ(plain.first, "Ini.UpdateFile fail");
  EXPECT_EQ(plain.second, "Ini.UpdateFile fail 2");
  // Numbered keeps the tag and puts the number in both messages, the second with ".2" added.
  IniUpdateLog numbered = IniUpdateLog::Numbered("TInstallReport.Save", 3);
  EXPECT_EQ(numbered.tag, "TInstallReport.Save");
  EXPECT_EQ(numbered.first, "Ini.UpdateFile fail 3");
  EXPECT_EQ(numbered.second, "Ini.UpdateFile fail 3.2");
}

}  // namespace
}  // namespace vx
