/*
 * Runs the regex built-ins. Each entry point builds a TRegexCall, which reads the text (argument
 * 1) and the pattern (argument 0), gets the compiled pattern from the engine's own cache, and
 * prepares one search over the text. The functions then pull matches in order with Search().Next()
 * and read group bounds as byte offsets into that text. replace first turns its replacement into
 * literal and group pieces, checked against the pattern's group count, and then splices them in
 * between the matches. Lists and outputs are checked after each addition with CheckItems or
 * CheckLength.
 */
#include "OvrLibRegex.h"

#include "OvrLibCall.h"
#include "OvrLibState.h"
#include "OvrRegex.h"

namespace Ovrel {

namespace {

// One call of a regex built-in: the pattern compiled (or found in the engine's cache) and the
// text made ready for matching.
class TRegexCall {
public:
  // Fields are built in declaration order, which this list follows. FSubject needs FText, and
  // FSearch needs FCache, FRegex and FSubject, so reordering the fields would hand them unbuilt
  // members. Because FText comes first, a bad text argument is reported before a bad pattern.
  TRegexCall(TVm& vm, TValue* Args, int argc, const char* Name)
      : FCall(vm, Args, argc, Name, false),
        FText(FCall.Str(1, "text")),
        FCache(vm.Lib().Regex()),
        FRegex(FCache.Get(FCall.Str(0, "pattern"), Name)),
        FSubject(FText),
        FSearch(FCache, FRegex, FSubject, Name) {}

  const TCall& Call() const { return FCall; }
  TRegexSearch& Search() { return FSearch; }
  std::string_view Text() const { return FText; }
  // The text of group g of the current match; nil when the group took no part.
  TValue Group(uint32_t g) {
    size_t start, end;
    if (!FSearch.Group(g, start, end)) return TValue();
    return FCall.String(FText.substr(start, end - start));
  }
  // Reads group 0, the whole current match, and ignores whether it succeeded, so it is meaningful
  // only after Next() has returned true.
  void Bounds(size_t& start, size_t& end) { FSearch.Group(0, start, end); }

private:
  TCall FCall;
  std::string_view FText;
  TRegexCache& FCache;
  TRegex& FRegex;
  TSubject FSubject;
  TRegexSearch FSearch;
};

// A single Next() is enough: the answer is whether any match exists at all.
TValue RegexTest(TVm& vm, TValue* Args, int argc) {
  TRegexCall call(vm, Args, argc, "regex::test");
  return MakeBool(call.Search().Next());
}

TValue RegexMatch(TVm& vm, TValue* Args, int argc) {
  TRegexCall call(vm, Args, argc, "regex::match");
  // No match gives nil rather than an empty list.
  if (!call.Search().Next()) return TValue();
  TItems groups;
  // g runs up to Groups() inclusive, so the list has one item more than the pattern has groups.
  // Pattern "(a)(b)?" on "a" gives ["a", "a", nil].
  for (uint32_t g = 0; g <= call.Search().Groups(); ++g) groups.push_back(call.Group(g));
  return call.Call().NewList(std::move(groups));
}

TValue RegexFindAll(TVm& vm, TValue* Args, int argc) {
  TRegexCall call(vm, Args, argc, "regex::findAll");
  TItems found;
  // Each found match adds its whole text; the list size is checked after every push, so a text
  // with very many matches stops at the item limit.
  while (call.Search().Next()) {
    found.push_back(call.Group(0));
    call.Call().CheckItems(found.size());
  }
  return call.Call().NewList(std::move(found));
}

// Pieces are the text between matches. Pattern "," on "a,,b" gives ["a", "", "b"], and a text with
// no match gives a one-item list holding the whole text.
TValue RegexSplit(TVm& vm, TValue* Args, int argc) {
  TRegexCall call(vm, Args, argc, "regex::split");
  std::string_view text = call.Text();
  TItems pieces;
  size_t done = 0;
  while (call.Search().Next()) {
    size_t start, end;
    call.Bounds(start, end);
    pieces.push_back(call.Call().String(text.substr(done, start - done)));
    call.Call().CheckItems(pieces.size());
    done = end;
  }
  // The rest after the last match is always added, so a match at the very end yields a trailing
  // empty piece.
  pieces.push_back(call.Call().String(text.substr(done)));
  return call.Call().NewList(std::move(pieces));
}

// A piece of a replacement: literal bytes, or the text of a group.
struct TPiece {
  // Group stays -1 for a literal piece; any other value is the group whose text is inserted.
  std::string_view Bytes;
  int Group = -1;
};

// "$0" to "$9" stand for groups, "$$" for a dollar sign; any other "$" stands for itself.
std::vector<TPiece> ReadReplacement(const TCall& call, std::string_view replacement, uint32_t groups) {
  std::vector<TPiece> pieces;
  size_t done = 0;
  // A "$" followed by neither a digit nor "$" is stepped over and stays in the literal text. A "$"
  // at the very end sees '\0' as its next character and is treated the same way.
  for (size_t at = replacement.find('$'); at != std::string_view::npos; at = replacement.find('$', at)) {
    char next = at + 1 < replacement.size() ? replacement[at + 1] : '\0';
    if (next != '$' && (next < '0' || next > '9')) {
      ++at;
      continue;
    }
    // For "$$" the literal keeps one dollar and the second is skipped. "a$$b$1" gives the pieces
    // "a$", "b", group 1, "".
    pieces.push_back({replacement.substr(done, at - done + (next == '$' ? 1 : 0))});
    if (next != '$') {
      uint32_t group = static_cast<uint32_t>(next - '0');
      // groups is the pattern's count of capturing groups, so "$0" is always allowed. Because this
      // runs before any search, a bad reference fails even when the text has no match.
      if (group > groups)
        call.Fail(ecValue, "the replacement refers to group " + std::to_string(group) + ", but the pattern has " +
                               std::to_string(groups) + (groups == 1 ? " group" : " groups"));
      pieces.push_back({{}, static_cast<int>(group)});
    }
    // Skips both the "$" and the character after it.
    done = at += 2;
  }
  pieces.push_back({replacement.substr(done)});
  return pieces;
}

TValue RegexReplace(TVm& vm, TValue* Args, int argc) {
  TRegexCall call(vm, Args, argc, "regex::replace");
  const TCall& base = call.Call();
  // The replacement is argument 2 and is parsed once, not once per match.
  std::vector<TPiece> pieces = ReadReplacement(base, base.Str(2, "replacement"), call.Search().Groups());
  std::string_view text = call.Text();
  std::string out;
  size_t done = 0;
  while (call.Search().Next()) {
    size_t start, end;
    call.Bounds(start, end);
    // Copies the unmatched text between the previous match's end and this match's start.
    out.append(text, done, start - done);
    for (const TPiece& piece : pieces) {
      size_t from, to;
      // A group that took no part in this match adds nothing.
      if (piece.Group < 0) out += piece.Bytes;
      else if (call.Search().Group(static_cast<uint32_t>(piece.Group), from, to)) out.append(text, from, to - from);
    }
    // The output length is checked after each match, not only at the end.
    base.CheckLength(out.size());
    done = end;
  }
  out.append(text, done);
  base.CheckLength(out.size());
  return base.String(out);
}

// Each entry gives the name, the signature, the help text, the function, and the two argument
// counts the built-in accepts.
const TBuiltinMember Members[] = {
    {"test", "bool test(string pattern, string text)", "文本中是否有与模式匹配的部分", RegexTest, 2, 2},
    {"match", "list match(string pattern, string text)",
     "第一个匹配：列表的第一项是整个匹配的文本，其后依次是各个分组（没有参与匹配的分组为 nil）；没有匹配时返回 nil", RegexMatch, 2,
     2},
    {"findAll", "list findAll(string pattern, string text)", "所有互不重叠的匹配的文本，按出现的顺序组成列表", RegexFindAll, 2,
     2},
    {"replace", "string replace(string pattern, string text, string replacement)",
     "把每个匹配替换为 replacement：其中 $0 代表整个匹配，$1 到 $9 代表各个分组，$$ 代表 $ 本身", RegexReplace, 3, 3},
    {"split", "list split(string pattern, string text)", "以每个匹配为分隔符拆分文本，得到字符串列表", RegexSplit, 2, 2},
};

}  // namespace

const TBuiltinClass RegexClass = {"regex", "正则表达式（PCRE2 语法）：按整个字符匹配 GBK 文本，结果也是 GBK 文本", vtNil, false,
                                  Members, CountOf(Members)};

}  // namespace Ovrel
