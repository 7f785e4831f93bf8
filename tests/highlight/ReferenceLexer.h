/*
 * Reproduces the highlighter's token stream for tests by reading each line byte by byte from a
 * range state that carries over from one line to the next. Scan walks the lines and resets the
 * range only on the first line: page text in server-page mode, script otherwise. It then calls
 * Next until the line end and records each line's final range and quote count. Next sends
 * continuing ranges (page text, block comment, string, raw string) to their body readers. Script
 * code gets one token from Script, or, in a server page, a closing delimiter that returns to page
 * text.
 */
#pragma once
// A plain, slow lexer for tests: one byte at a time, step by step as the lexer is designed, with
// the keyword test done by searching the comma-framed list. The highlighter's lexer takes short
// cuts (tables, sixteen bytes at a time, a keyword index); it must give the same tokens.

#include <cstdint>
#include <string>
#include <vector>

#include "LexerTestKit.h"
#include "synOvrel.h"

class TReferenceLexer {
public:
  // With ignoreTagCase, Delimiter compares ASCII letters without regard to case.
  TReferenceLexer(bool serverPage, bool ignoreTagCase)
      : FServerPage(serverPage), FIgnoreTagCase(ignoreTagCase) {}

  // The tokens of lines, written as TEditorDriver writes them.
  std::vector<std::string> Scan(const std::vector<std::string>& lines) {
    std::vector<std::string> tokens;
    for (size_t n = 0; n < lines.size(); ++n) {
      // A "|" entry goes between consecutive lines, so n lines give n-1 separators.
      if (n > 0) tokens.push_back("|");
      FText = lines[n].c_str();  // ends at the first zero byte
      FPos = 0;
      // Only the first line resets the range; a later line goes on from where the one before
      // ended, so an open block comment or string spans lines. FQuoteCount is never reset here.
      if (n == 0) FRange = FServerPage ? rsPageText : rsScript;
      for (;;) {
        int32_t start = FPos;
        TTokenKind kind = Next();
        if (kind == tkLineEnd) break;
        // Each token is its kind letter, a colon and the bytes from start to the new FPos, e.g.
        // "I:x" or "T:<b>".
        tokens.push_back(std::string(1, KindLetter(kind)) + ":" + std::string(FText + start, FText + FPos));
      }
      // The state is taken after tkLineEnd, which leaves the range as it was.
      FEndStates.push_back({FRange, FQuoteCount});
    }
    return tokens;
  }

  // The state at the end of each line scanned.
  const std::vector<TLineState>& EndStates() const { return FEndStates; }

private:
  // Bytes are read unsigned so values above 127 compare as 128 to 255, which the lead-byte test in
  // Script needs.
  unsigned char At(int32_t Pos) const { return static_cast<unsigned char>(FText[Pos]); }
  bool IsLineEnd(int32_t Pos) const { return At(Pos) == 0 || At(Pos) == 10 || At(Pos) == 13; }
  // Never steps past a zero, LF or CR byte, so every body loop stops on the line's end.
  void Advance() {
    if (!IsLineEnd(FPos)) ++FPos;
  }
  static bool IsWordByte(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
  }
  static bool IsHex(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
  }
  static unsigned char Lower(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; }

  bool Delimiter(const char* delimiter) const {
    for (int i = 0; i < 2; ++i) {
      unsigned char b = At(FPos + i), d = static_cast<unsigned char>(delimiter[i]);
      if (FIgnoreTagCase) b = Lower(b), d = Lower(d);
      if (b != d) return false;
    }
    return true;
  }

  // A line-end byte gives the same token in every range, and the range stays.
  bool LineEndToken(TTokenKind& kind) {
    // A zero byte gives tkLineEnd and is not consumed. A CR or LF is consumed as a tkSpace token,
    // and a CR followed by LF makes one two-byte token.
    if (!IsLineEnd(FPos)) return false;
    kind = tkSpace;
    if (At(FPos) == 0) kind = tkLineEnd;
    else if (At(FPos++) == 13 && At(FPos) == 10) ++FPos;
    return true;
  }

  TTokenKind Next() {
    TTokenKind kind;
    if (FRange == rsPageText || FRange == rsBlockComment || FRange == rsString || FRange == rsRawString) {
      if (LineEndToken(kind)) return kind;
      if (FRange == rsPageText) return PageText();
      if (FRange == rsBlockComment) return CommentBody();
      return StringBody();
    }
    // Closing delimiters count only in script code: "%>" or "%}" is a two-byte text token and
    // switches to page text.
    if (FServerPage && (Delimiter("%>") || Delimiter("%}"))) {
      FPos += 2;
      FRange = rsPageText;
      return tkText;
    }
    return Script();
  }

  TTokenKind Script() {
    TTokenKind kind;
    if (LineEndToken(kind)) return kind;
    unsigned char b = At(FPos);
    // Zero was already taken as the line end, and the run stops before any zero byte because it
    // requires at least 1.
    if (b <= 32) {
      while (At(FPos) >= 1 && At(FPos) <= 32) ++FPos;
      return tkSpace;
    }
    if (b == '"') return StringOpening(false);
    if (b == '#' || (b == '/' && At(FPos + 1) == '/')) {
      while (!IsLineEnd(FPos)) ++FPos;
      return tkComment;
    }
    if (b == '/' && At(FPos + 1) == '*') {
      FPos += 2;
      FRange = rsBlockComment;
      return tkComment;
    }
    if (b == '\'') return CharLiteral();
    if (b >= '0' && b <= '9') return Number();
    // The R is part of the string token and forces a raw string whatever the quote count, except
    // for two quotes.
    if (b == 'R' && At(FPos + 1) == '"') {
      ++FPos;
      return StringOpening(true);
    }
    if (IsWordByte(b)) return Word();
    // A byte from 0x81 to 0xFE with a nonzero byte after it makes a two-byte unknown token; any
    // other byte makes a one-byte one.
    FPos += (b >= 0x81 && b <= 0xFE && At(FPos + 1) != 0) ? 2 : 1;
    return tkUnknown;
  }

  // Exactly two quotes are an empty string and leave the range in script code. One quote opens an
  // ordinary string, and three or more, or any count after R other than two, open a raw string;
  // e.g. "\"\"\"open" gives count 3 and rsRawString.
  TTokenKind StringOpening(bool rawMark) {
    FQuoteCount = 0;
    while (At(FPos) == '"') ++FPos, ++FQuoteCount;
    if (FQuoteCount != 2) FRange = rawMark || FQuoteCount >= 3 ? rsRawString : rsString;
    return tkString;
  }

  // Backslash escapes only in ordinary strings. A quote run closes only when it reaches
  // FQuoteCount: with count 3, "" stays inside and """ closes. With three or more, extra quotes
  // join the closing token.
  TTokenKind StringBody() {
    do {
      if (FRange == rsString && At(FPos) == '\\') {
        ++FPos;
        Advance();
      } else if (At(FPos) == '"') {
        int32_t run = 0;
        while (run < FQuoteCount && At(FPos) == '"') ++FPos, ++run;
        if (run == FQuoteCount) {
          if (FQuoteCount >= 3)
            while (At(FPos) == '"') ++FPos;
          FRange = rsScript;
          break;
        }
      } else {
        Advance();
      }
    } while (!IsLineEnd(FPos));
    return tkString;
  }

  // Runs from the opening quote to the closing quote or the line end and never changes the range.
  // \x takes up to two hex digits, and any other escape takes one byte.
  TTokenKind CharLiteral() {
    ++FPos;
    while (!IsLineEnd(FPos)) {
      if (At(FPos) == '\\') {
        ++FPos;
        if (At(FPos) == 'x') {
          ++FPos;
          for (int i = 0; i < 2 && IsHex(At(FPos)); ++i) ++FPos;
        } else {
          Advance();
        }
      } else if (At(FPos) == '\'') {
        ++FPos;
        break;
      } else {
        Advance();
      }
    }
    return tkChar;
  }

  // "0x" or "0X" is followed by hex digits, otherwise only decimal digits count, so "1.5" reads as
  // "N:1", "U:.", "N:5", and "0x" alone is a number.
  TTokenKind Number() {
    bool hex = At(FPos) == '0' && (At(FPos + 1) == 'x' || At(FPos + 1) == 'X');
    FPos += hex ? 2 : 1;
    while (hex ? IsHex(At(FPos)) : (At(FPos) >= '0' && At(FPos) <= '9')) ++FPos;
    return tkNumber;
  }

  TTokenKind Word() {
    int32_t start = FPos;
    while (IsWordByte(At(FPos))) ++FPos;
    // Framing with commas keeps a word from matching inside a longer keyword: "if" is searched as
    // ",if," in the framed list.
    std::string framed = "," + std::string(FText + start, FText + FPos) + ",";
    return ("," + KeywordList() + ",").find(framed) != std::string::npos ? tkKey : tkIdentifier;
  }

  TTokenKind CommentBody() {
    do {
      if (At(FPos) == '*' && At(FPos + 1) == '/') {
        FPos += 2;
        FRange = rsScript;
        break;
      }
      Advance();
    } while (!IsLineEnd(FPos));
    return tkComment;
  }

  // The opener "<%" or "{%" ends the text token, so "<% x" gives "T:<%" before the script tokens.
  TTokenKind PageText() {
    do {
      if (Delimiter("<%") || Delimiter("{%")) {
        FPos += 2;
        FRange = rsScript;
        break;
      }
      Advance();
    } while (!IsLineEnd(FPos));
    return tkText;
  }

  bool FServerPage, FIgnoreTagCase;
  // Points at an empty string so At(0) reads a zero byte before any Scan.
  const char* FText = "";
  int32_t FPos = 0;
  TRangeState FRange = rsScript;
  // Quote count of the string being read; StringBody needs it on later lines to know how long a
  // closing run must be.
  int32_t FQuoteCount = 0;
  std::vector<TLineState> FEndStates;
};
