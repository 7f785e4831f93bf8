// The keyword list: its built-in value, its replacement, and the index that answers as the
// comma-framed search of the list does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "KeywordIndex.h"
#include "LexerTestKit.h"
#include "synOvrel.h"

namespace {

bool FramedSearch(const std::string& list, const std::string& word) {
  return ("," + list + ",").find("," + word + ",") != std::string::npos;
}

// Puts the built-in list back after each test that replaces it.
class KeywordListTest : public testing::Test {
protected:
  void SetUp() override { FSaved = KeywordList(); }
  void TearDown() override { SetKeywordList(FSaved); }

private:
  std::string FSaved;
};

TEST_F(KeywordListTest, BuiltInValue) {
  const std::string& list = KeywordList();
  EXPECT_EQ(list.size(), 394u);
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 63);
  EXPECT_EQ(list.substr(0, 18), "__here__,and,bool,");
  EXPECT_EQ(list.substr(list.size() - 13), "syntax,extend");
  for (const char* word : {"__here__", "object", "extend", "__events__", "ovrel", "in"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(IsInKeywordList(word));
  }
  for (const char* word : {"Int", "objec", "objects", "", "here", "int,and"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(IsInKeywordList(word));
  }
}

TEST_F(KeywordListTest, ReplacedListDecidesTheTokens) {
  SetKeywordList("foo,,bar, baz,bar");
  EXPECT_EQ(KeywordList(), "foo,,bar, baz,bar");
  TSynOvrel highlighter(nullptr);
  EXPECT_EQ(TEditorDriver(highlighter).Scan({"int foo baz bar"}),
            std::vector<std::string>({"I:int", "W: ", "K:foo", "W: ", "I:baz", "W: ", "K:bar"}));
}

TEST(KeywordIndex, AnswersAsTheFramedSearch) {
  struct TIndexCase {
    std::string List;
    std::string Word;
  };
  const TIndexCase cases[] = {
      {"a,bb,c", "bb"},     {"a,bb,c", "b"},      {"a,bb,c", "a,bb"}, {"a,bb,c", "bb,a"},
      {"a,,c", ""},         {"a,c", ""},          {"", ""},           {"", "a"},
      {",a", ""},           {"a,", ""},           {" a,b ", "a"},     {" a,b ", " a"},
      {"a,a,a", "a"},       {"int", "Int"},       {std::string("a\0b", 3), "a"},      {std::string("x,a\0b", 5), std::string("a\0b", 3)},
      {std::string(70, 'w'), std::string(70, 'w')}, {std::string(70, 'w'), std::string(69, 'w')},
  };
  for (const TIndexCase& row : cases) {
    SCOPED_TRACE("list \"" + row.List + "\" word \"" + row.Word + "\"");
    EXPECT_EQ(TKeywordIndex(row.List).Contains(row.Word), FramedSearch(row.List, row.Word));
  }
}

// Every list of up to six bytes over "a", "b", "," and " " against every word of up to three
// bytes over "a", "b" and ",".
TEST(KeywordIndex, AgreesWithFramedSearchOnAllSmallLists) {
  auto all = [](const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> texts = {""};
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i].size() < maxLength)
        for (char c : alphabet) texts.push_back(texts[i] + c);
    return texts;
  };
  const std::vector<std::string> words = all("ab,", 3);
  int disagreements = 0;
  for (const std::string& list : all("ab, ", 6)) {
    TKeywordIndex index(list);
    for (const std::string& word : words)
      if (index.Contains(word) != FramedSearch(list, word) && ++disagreements <= 5)
        ADD_FAILURE() << "list \"" << list << "\" word \"" << word << "\"";
  }
  EXPECT_EQ(disagreements, 0);
}

// The lexer asks about words (letters, digits, underscore): those of up to ShortLength bytes
// packed into a number, the longer ones through ContainsWord. For every entry and near miss the
// answer is that of Contains, also for a list too long for the short table.
TEST(KeywordIndex, LexerWordTestAgreesWithContains) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many.append(1, 'w').append(std::to_string(i)).append(1, ',');
  const std::string lists[] = {KeywordList(), "a,bb,abcdefgh,abcdefghi,_x,R,a b,x-y,", many};
  auto isWord = [](const std::string& word) {
    auto wordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    return !word.empty() && std::all_of(word.begin(), word.end(), wordByte);
  };
  for (const std::string& list : lists) {
    TKeywordIndex index(list);
    std::vector<std::string> words = {"a", "b", "bb", "abcdefg", "abcdefgh", "ab", "abcdefgi",
                                      "w1", "w2999", "w3000"};
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i)
      if (i == list.size() || list[i] == ',') {
        std::string entry = list.substr(start, i - start);
        words.insert(words.end(), {entry, entry + "s", entry.substr(0, entry.size() / 2)});
        start = i + 1;
      }
    for (const std::string& word : words) {
      if (!isWord(word)) continue;
      SCOPED_TRACE("list of " + std::to_string(list.size()) + " bytes, word \"" + word + "\"");
      uint64_t bytes = 0;
      for (size_t i = 0; i < word.size() && i < 8; ++i)
        bytes |= uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
      bool answer = word.size() <= index.ShortLength()
                        ? index.ContainsShortWord(TKeywordIndex::WordKey(bytes, word.size()), word.size())
                        : index.ContainsWord(word.data(), word.size());
      EXPECT_EQ(answer, index.Contains(word));
    }
  }
}

}  // namespace
