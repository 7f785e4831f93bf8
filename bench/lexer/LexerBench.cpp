// The lexer's speed against the practical ceiling of a byte-at-a-time scanner.
//
// A generated corpus of plain scripts and server pages (comments, strings, numbers, keywords
// and GBK text) is scanned line by line the way the editor drives the highlighter: range in,
// StartLine, each token's start, length and attribute read, range stored per line. The ceiling
// is one pass over the same bytes that classifies each byte through a table and counts class
// changes. Both are timed in the same run, alternately, best of several rounds.
//   lexer_bench [megabytes]   (default 24)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BenchRandom.h"
#include "EditorDriver.h"
#include "synOvrel.h"

namespace {

const char* const Keywords[] = {"int", "if", "else", "return", "while", "for", "string", "class",
                                "new", "nil", "true", "false", "this", "bool", "float", "object"};
const char* const Names[] = {"count", "total", "i", "j", "result", "buffer", "name", "value",
                             "request", "response", "items", "_index", "sys", "Print", "Length"};
const char* const Symbols[] = {" = ", " + ", " - ", " * ", " == ", " != ", " < ", ", ", "; ",
                               "(", ")", "[", "]", ".", " && ", " || "};
// GBK: 中文 测试 数据 页面 用户 名称.
const char* const Chinese[] = {"\xD6\xD0\xCE\xC4", "\xB2\xE2\xCA\xD4", "\xCA\xFD\xBE\xDD",
                               "\xD2\xB3\xC3\xE6", "\xD3\xC3\xBB\xA7", "\xC3\xFB\xB3\xC6"};
const char* const Tags[] = {"<p>", "</p>", "<div class=\"row\">", "</div>", "<td>", "</td>",
                            "<a href=\"index.ovp?id=1\">", "</a>", "<br/>", "<span>"};

struct TDocument {
  bool ServerPage;
  std::vector<std::string> Lines;
};

std::string ChineseText(TBenchRandom& r, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) s += r.Pick(Chinese);
  return s;
}

std::string Expression(TBenchRandom& r) {
  std::string s = r.Pick(Names);
  for (size_t i = r.Below(4); i > 0; --i) {
    s += r.Pick(Symbols);
    switch (r.Below(6)) {
      case 0: s += std::to_string(r.Below(100000)); break;
      case 1:
        s += "0x";
        s += std::to_string(r.Below(9000) + 1000);
        s += "AF";
        break;
      case 2:
        s += '"';
        s += ChineseText(r, 2);
        s += "\\\"ok\\n\"";
        break;
      case 3: s += "'\\x41'"; break;
      default: s += r.Pick(Names); break;
    }
  }
  return s;
}

std::string ScriptLine(TBenchRandom& r, int indent) {
  std::string s(static_cast<size_t>(indent) * 2, ' ');
  switch (r.Below(8)) {
    case 0: return s + "// " + ChineseText(r, 3) + " note " + std::to_string(r.Below(99));
    case 1: return s + r.Pick(Keywords) + " " + r.Pick(Names) + " = " + Expression(r) + ";";
    case 2: return s + "if (" + Expression(r) + ") {";
    case 3: return s + "}";
    case 4: return s + r.Pick(Names) + ".Print(\"" + ChineseText(r, 4) + " %d\", " + Expression(r) + ");";
    case 5: return s + "return " + Expression(r) + "; # " + ChineseText(r, 1);
    default: return s + r.Pick(Names) + " = " + Expression(r) + ";";
  }
}

// Block comments and triple-quoted strings that run over several lines.
void AddMultiLine(TBenchRandom& r, std::vector<std::string>& lines) {
  bool comment = r.Chance(50);
  lines.push_back(comment ? "/* " + ChineseText(r, 2) : "text = \"\"\"" + ChineseText(r, 2));
  for (size_t i = r.Below(4) + 1; i > 0; --i) lines.push_back("   " + ChineseText(r, 5) + " line");
  lines.push_back(comment ? " */" : "\"\"\";");
}

void AddScript(TBenchRandom& r, std::vector<std::string>& lines, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    if (r.Chance(4))
      AddMultiLine(r, lines);
    else
      lines.push_back(ScriptLine(r, static_cast<int>(r.Below(4))));
  }
}

std::string PageLine(TBenchRandom& r) {
  std::string s = "  ";
  for (size_t i = r.Below(4) + 1; i > 0; --i) s += std::string(r.Pick(Tags)) + ChineseText(r, 2);
  if (r.Chance(30)) s += "{%= " + std::string(r.Pick(Names)) + " %}";
  return s;
}

TDocument ServerPage(TBenchRandom& r) {
  TDocument page{true, {"<html><head><title>" + ChineseText(r, 3) + "</title></head><body>"}};
  for (int block = 0; block < 40; ++block) {
    for (size_t i = r.Below(8) + 1; i > 0; --i) page.Lines.push_back(PageLine(r));
    page.Lines.push_back("<%");
    AddScript(r, page.Lines, r.Below(12) + 2);
    page.Lines.push_back("%>");
  }
  page.Lines.push_back("</body></html>");
  return page;
}

TDocument PlainScript(TBenchRandom& r) {
  TDocument script{false, {}};
  AddScript(r, script.Lines, 1500);
  return script;
}

std::vector<TDocument> MakeCorpus(size_t bytes) {
  TBenchRandom random(0x9E3779B97F4A7C15ull);
  std::vector<TDocument> corpus;
  size_t total = 0;
  while (total < bytes) {
    corpus.push_back(random.Chance(50) ? ServerPage(random) : PlainScript(random));
    for (const std::string& line : corpus.back().Lines) total += line.size();
  }
  return corpus;
}

using TScan = uint64_t (*)(TSynCustomHighlighter&, const std::vector<std::string>&,
                           std::vector<TSynRange>&, uint64_t&);

// One scan of every document, line by line from line 0.
uint64_t ScanCorpus(TScan scan, TSynOvrel& ovrel, const std::vector<TDocument>& corpus,
                    std::vector<TSynRange>& stored, uint64_t& tokens) {
  uint64_t sum = 0;
  for (const TDocument& document : corpus) {
    ovrel.SetIsOvp(document.ServerPage);
    sum += scan(ovrel, document.Lines, stored, tokens);
  }
  return sum;
}

struct TClassTable {
  uint8_t Class[256];
};

TClassTable MakeClassTable() {
  TClassTable table{};
  for (int b = 0; b < 256; ++b) {
    uint8_t c = 7;
    if (b <= 32) c = 0;
    else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') c = 1;
    else if (b >= '0' && b <= '9') c = 2;
    else if (b == '"' || b == '\'') c = 3;
    else if (b == '/' || b == '#' || b == '*') c = 4;
    else if (b == '<' || b == '>' || b == '{' || b == '}' || b == '%') c = 5;
    else if (b >= 0x80) c = 6;
    table.Class[b] = c;
  }
  return table;
}

// The ceiling: every byte through the class table, counting changes of class (a crude token
// count); the count depends on every byte, and it is printed, so no byte can be skipped.
uint64_t ClassifyBytes(const TClassTable& table, const std::vector<TDocument>& corpus) {
  uint64_t changes = 0;
  for (const TDocument& document : corpus)
    for (const std::string& line : document.Lines) {
      uint8_t previous = 0xFF;
      for (unsigned char b : line) {
        uint8_t c = table.Class[b];
        changes += c != previous;
        previous = c;
      }
    }
  return changes;
}

// Processor time of this thread: the machine is shared, and time spent waiting for a processor
// would count against whichever loop happened to be running.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename F> double Seconds(F&& work) {
  double start = ThreadSeconds();
  work();
  return ThreadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  std::vector<TDocument> corpus = MakeCorpus(std::max<size_t>(megabytes, 1) << 20);
  size_t bytes = 0, lines = 0;
  for (const TDocument& document : corpus) {
    lines += document.Lines.size();
    for (const std::string& line : document.Lines) bytes += line.size();
  }

  TSynOvrel ovrel(nullptr);
  std::vector<TSynRange> stored;
  TClassTable table = MakeClassTable();
  uint64_t tokens = 0;
  uint64_t lineSum = ScanCorpus(ScanLikeEditor, ovrel, corpus, stored, tokens);  // warm-up
  const uint64_t tokensPerScan = tokens;
  uint64_t tokenSum = ScanCorpus(ScanTokenByToken, ovrel, corpus, stored, tokens);
  uint64_t ceilingSum = ClassifyBytes(table, corpus);
  if (tokenSum != lineSum) std::printf("the two ways of scanning differ\n");

  double lineBest = 1e9, tokenBest = 1e9, ceilingBest = 1e9;
  for (int round = 0; round < 5; ++round) {
    lineBest = std::min(lineBest, Seconds([&] { lineSum += ScanCorpus(ScanLikeEditor, ovrel, corpus, stored, tokens); }));
    tokenBest = std::min(tokenBest, Seconds([&] { tokenSum += ScanCorpus(ScanTokenByToken, ovrel, corpus, stored, tokens); }));
    ceilingBest = std::min(ceilingBest, Seconds([&] { ceilingSum += ClassifyBytes(table, corpus); }));
  }

  double mb = static_cast<double>(bytes) / (1 << 20);
  double perToken = 1e9 / static_cast<double>(tokensPerScan);
  double lineRate = mb / lineBest, tokenRate = mb / tokenBest, ceilingRate = mb / ceilingBest;
  std::printf("corpus: %zu documents, %zu lines, %.1f MB, %llu tokens\n", corpus.size(), lines, mb,
              static_cast<unsigned long long>(tokensPerScan));
  std::printf("lexer, a line per call (as the editor drives it): %8.1f MB/s, %5.1f ns per token\n",
              lineRate, lineBest * perToken);
  std::printf("lexer, token by token (virtual calls per token):  %8.1f MB/s, %5.1f ns per token\n",
              tokenRate, tokenBest * perToken);
  std::printf("byte classification (one pass, ceiling):          %8.1f MB/s\n", ceilingRate);
  std::printf("ratio lexer / ceiling: %.2f (target at least 0.25)\n", lineRate / ceilingRate);
  std::printf("ratio token by token / ceiling: %.2f\n", tokenRate / ceilingRate);
  std::printf("checksums: %llx %llx %llx\n", static_cast<unsigned long long>(lineSum),
              static_cast<unsigned long long>(tokenSum), static_cast<unsigned long long>(ceilingSum));
  return 0;
}
