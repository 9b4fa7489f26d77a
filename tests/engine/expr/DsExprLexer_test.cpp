/*
 * Checks how an expression text is split into tokens, and which field, variable or function a word
 * is tied to. Most tests call Prepare and read the tokens by index, so texts that are no valid
 * expressions can be checked as well. The token list ends with a marker of kind edUnknown, the
 * same kind that bad tokens and unknown words have, so the number of tokens matters as much as
 * their kinds.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/expr/expr_test_util.h"

namespace {

using namespace ds;
using dstest::FakeHandle;

class LexerTest : public ::testing::Test {
 protected:
  LexerTest() : table_(dstest::StandardColumns()), parser_(&table_) {}

  // Prepares the text and collects the kind of each token. TokenCount includes the end marker, so
  // even an empty text gives one entry.
  std::vector<DsExprType> Kinds(const std::string& text) {
    parser_.SetExpression(text);
    parser_.Prepare();
    std::vector<DsExprType> kinds;
    for (int i = 0; i < parser_.TokenCount(); ++i) kinds.push_back(parser_.Token(i).ExprType);
    return kinds;
  }
  // Refers to a token inside the parser, from the text prepared last; read it before preparing
  // another.
  const DsExprData& Tok(int i) { return parser_.Token(i); }

  FakeHandle table_;
  TDsDbParser parser_;
};

// A minus belongs to a number when a digit follows directly and an operator, an opening bracket, a
// comma or the start of the text stands directly before it. Hence "X<-7" has three tokens before
// the marker, while "X < -7" has four because of the blank.
TEST_F(LexerTest, TokenKinds) {
  struct Case {
    const char* text;
    std::vector<DsExprType> kinds;  // the end marker (edUnknown) included
  } cases[] = {
      {"", {edUnknown}},
      {"   \t\r\n", {edUnknown}},
      {"(FIELD('Name')='Tools')AND(FIELD('Type')='A')",
       {edOpenBracket, edFunction, edOpenBracket, edString, edCloseBracket, edEqual, edString,
        edCloseBracket, edAND, edOpenBracket, edFunction, edOpenBracket, edString,
        edCloseBracket, edEqual, edString, edCloseBracket, edUnknown}},
      {"and And AND or xor not", {edAND, edAND, edAND, edOR, edXOR, edNOT, edUnknown}},
      {"true FALSE Null", {edBool, edBool, edNull, edUnknown}},
      {"aANDb", {edUnknown, edUnknown}},  // one word, naming nothing
      {"= <> != > < >= <= + * /",
       {edEqual, edNotEqual, edNotEqual, edGrThen, edLeThen, edGrEqThen, edLeEqThen, edPLUS,
        edMULTI, edDIV, edUnknown}},
      {"a!b", {edUnknown, edUnknown, edUnknown, edUnknown}},  // a lone "!" is a bad token
      {"Name Count Price Notes", {edDataField, edDataField, edDataField, edDataField, edUnknown}},
      {"NAME name", {edDataField, edDataField, edUnknown}},
      {"Cost", {edUnknown, edUnknown}},
      {"TRUNC trunc", {edFunction, edFunction, edUnknown}},
      {"\"Name\" ; # @ ?", {edDataField, edUnknown}},  // other punctuation is skipped
      {"Имя", {edUnknown}},  // letters outside A to Z are skipped
      {"$x _y", {edUnknown, edUnknown, edUnknown}},
      {"5-3", {edInteger, edMINUS, edInteger, edUnknown}},
      {"5 -3", {edInteger, edMINUS, edInteger, edUnknown}},
      {"X = -5", {edUnknown, edEqual, edMINUS, edInteger, edUnknown}},
      {"X<-7", {edUnknown, edLeThen, edInteger, edUnknown}},
      {"X < -7", {edUnknown, edLeThen, edMINUS, edInteger, edUnknown}},
      {"X>=-7", {edUnknown, edGrEqThen, edInteger, edUnknown}},
      {"-7", {edInteger, edUnknown}},
      {"(-7)", {edOpenBracket, edInteger, edCloseBracket, edUnknown}},
      {"F(1,-7)", {edUnknown, edOpenBracket, edInteger, edDelimiter, edInteger, edCloseBracket, edUnknown}},
      // A sign not followed by a digit is a minus token.
      {"(-B)", {edOpenBracket, edMINUS, edUnknown, edCloseBracket, edUnknown}},
      {"A=-B", {edUnknown, edEqual, edMINUS, edUnknown, edUnknown}},
      {"-", {edMINUS, edUnknown}},
      {"-(1)", {edMINUS, edOpenBracket, edInteger, edCloseBracket, edUnknown}},
      // Two apostrophes in a text literal are one.
      {"'It''s'", {edString, edUnknown}},
      {"''''", {edString, edUnknown}},
      {"'a''' 'b'", {edString, edString, edUnknown}},
      // A field named in brackets; other text in brackets reads as if they
      // were not there.
      {"[Name] [Имя] [AND] [ name ]", {edDataField, edDataField, edDataField, edDataField, edUnknown}},
      {"[Count + 1]", {edDataField, edPLUS, edInteger, edUnknown}},
      {"[No such]", {edUnknown, edUnknown, edUnknown}},
      {"[Name", {edDataField, edUnknown}},
      {"'open", {edString, edUnknown}},
      {"1.2.3", {edUnknown, edUnknown}},
      {".5", {edInteger, edUnknown}},
  };
  for (const auto& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
}

// Only the first token is compared. An integer beyond 32 bits is a bad token and does not become a
// float. A leading point is skipped like other punctuation, which turns ".5" into the integer 5.
// In "'a''" the last two apostrophes are read as one character, so the literal is never closed and
// its value is a'.
TEST_F(LexerTest, TokenValues) {
  struct Case {
    const char* text;
    DsExprType kind;
    const char* value;
  } cases[] = {
      {"1.5", edFloat, "1.5"},
      {"5.", edFloat, "5"},
      {".5", edInteger, "5"},
      {"2147483647", edInteger, "2147483647"},
      {"2147483648", edUnknown, ""},
      {"-2147483647", edInteger, "-2147483647"},
      {"-7", edInteger, "-7"},
      {"-0.25", edFloat, "-0.25"},
      {"007", edInteger, "7"},
      {"'It''s'", edString, "It's"},
      {"''''", edString, "'"},
      {"'''Larry''s'''", edString, "'Larry's'"},
      {"'a''", edString, "a'"},  // runs to the end of the text
      {"'open", edString, "open"},
      {"'Привет'", edString, "Привет"},
      {"'日'", edString, "?"},  // no ANSI form
      {"true", edBool, "true"},
      {"False", edBool, "false"},
  };
  for (const auto& c : cases) {
    parser_.SetExpression(c.text);
    parser_.Prepare();
    EXPECT_TRUE(dstest::HasValue(Tok(0), c.kind, c.value)) << c.text;
  }
}

// A literal that is too long remains a valid text: of 300 characters the first 255 are kept.
TEST_F(LexerTest, LongStringsAreCut) {
  parser_.SetExpression("'" + std::string(300, 'x') + "'");
  parser_.Prepare();
  ASSERT_EQ(Tok(0).ExprType, edString);
  EXPECT_EQ(Tok(0)._string, platform::AnsiString(255, 'x'));
}

// A word is looked up among the fields before the variables, and letter case does not matter.
TEST_F(LexerTest, TokensReferToFieldsVariablesFunctions) {
  DsValue v;
  v.ValType = vtInteger;
  parser_.Add_DsVariable("name", v);  // hidden by the field Name
  parser_.Add_DsVariable("Limit", v);
  parser_.SetExpression("NAME Limit FIELD");
  parser_.Prepare();
  EXPECT_EQ(Tok(0).ExprType, edDataField);
  // Pointers are compared here and below: a token refers to the very object that the lookup
  // returns, not to a copy. Such an object must therefore outlive the prepared tokens.
  EXPECT_EQ(Tok(0)._field, table_.Header()->FindField("Name"));
  EXPECT_EQ(Tok(1).ExprType, edVariable);
  EXPECT_EQ(Tok(1)._var, parser_.FindVariable(platform::AsAnsi("LIMIT")));
  EXPECT_EQ(Tok(2).ExprType, edFunction);
  EXPECT_EQ(Tok(2)._func, parser_.FindFunction(platform::AsAnsi("field")));
  // ExprPos is the index of the token in the list, not an offset in the text; the end marker has
  // one too.
  for (int i = 0; i < parser_.TokenCount(); ++i) EXPECT_EQ(Tok(i).ExprPos, i);
}

// Only a text that differs from the current one makes the parser unprepared; setting the same text
// again keeps the tokens.
TEST_F(LexerTest, PreparedFollowsTheExpression) {
  EXPECT_FALSE(parser_.Prepared());
  parser_.SetExpression("1");
  parser_.Prepare();
  EXPECT_TRUE(parser_.Prepared());
  parser_.SetExpression("1");  // the same text
  EXPECT_TRUE(parser_.Prepared());
  parser_.SetExpression("2");
  EXPECT_FALSE(parser_.Prepared());
  EXPECT_TRUE(dstest::HasValue(parser_.Evaluate(), edInteger, "2"));  // prepares on demand
  EXPECT_TRUE(parser_.Prepared());
}

// With a null owner there are no fields, so Name is an unknown word and FIELD gives an invalid
// result, but neither fails harder than that. Functions that need no record, such as UPPER, work
// as usual.
TEST(LexerWithoutOwner, WordsResolveWithoutATable) {
  TDsDbParser parser(nullptr);
  parser.SetExpression("Name = 'x'");
  parser.Prepare();
  EXPECT_EQ(parser.Token(0).ExprType, edUnknown);
  EXPECT_EQ(parser.Evaluate().ExprType, edUnknown);
  parser.SetExpression("FIELD('Name')");
  EXPECT_EQ(parser.Evaluate().ExprType, edUnknown);
  parser.SetExpression("UPPER('ab')");
  EXPECT_TRUE(dstest::HasValue(parser.Evaluate(), edString, "AB"));
}

}  // namespace
