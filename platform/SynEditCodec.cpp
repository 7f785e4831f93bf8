#include "SynEditCodec.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "CodePage.h"

namespace {

constexpr int TrailCount = 0xFF - 0x40;  // trail bytes 0x40 to 0xFE

inline bool IsTrail(unsigned char B) { return B >= 0x40 && B <= 0xFE && B != 0x7F; }
inline bool IsDigit(unsigned char B) { return B >= 0x30 && B <= 0x39; }

// The two-byte characters both ways, built from iconv's own GB18030 so that both always agree.
// A few two-byte codes (FE51, FE52, FE53, FE6C, FE76, FE91) stand for characters beyond the
// Basic Multilingual Plane; they are kept apart.
struct TTables {
  std::array<char32_t, (0xFF - 0x81) * TrailCount> ToUnicode{};  // 0: not a character
  std::array<uint16_t, 0x10000> ToGbk{};                           // lead << 8 | trail; 0: none
  std::vector<std::pair<char32_t, uint16_t>> SupplementaryToGbk;

  TTables() {
    std::string Pairs;
    for (int Lead = 0x81; Lead <= 0xFE; ++Lead)
      for (int Trail = 0x40; Trail <= 0xFE; ++Trail)
        if (Trail != 0x7F) Pairs += {static_cast<char>(Lead), static_cast<char>(Trail)};
    Fill(Pairs);
  }

  // Converts all pairs at once; a pair that iconv refuses is left out and the rest goes on.
  void Fill(std::string_view Pairs) {
    std::string Utf8;
    size_t Bad = 0;
    while (!Pairs.empty()) {
      bool Ok = TryAnsiToUtf8(Pairs, Utf8, &Bad);
      size_t Good = Ok ? Pairs.size() : Bad - Bad % 2;
      if (!Ok) TryAnsiToUtf8(Pairs.substr(0, Good), Utf8);
      Record(Pairs.substr(0, Good), Utf8);
      Pairs.remove_prefix(Ok ? Good : Good + 2);
    }
  }

  void Record(std::string_view Pairs, std::string_view Utf8) {
    size_t U = 0;
    for (size_t I = 0; I + 1 < Pairs.size(); I += 2) {
      char32_t C = NextCodePoint(Utf8, U);
      auto Lead = static_cast<unsigned char>(Pairs[I]);
      auto Trail = static_cast<unsigned char>(Pairs[I + 1]);
      ToUnicode[static_cast<size_t>((Lead - 0x81) * TrailCount + (Trail - 0x40))] = C;
      auto Pair = static_cast<uint16_t>(Lead << 8 | Trail);
      if (C < 0x10000)
        ToGbk[C] = Pair;
      else
        SupplementaryToGbk.emplace_back(C, Pair);
    }
  }

  static char32_t NextCodePoint(std::string_view S, size_t& I) {
    auto B = static_cast<unsigned char>(S[I]);
    int Len = B < 0xE0 ? 2 : B < 0xF0 ? 3 : 4;
    char32_t C = B & (0xFF >> (Len + 1));
    for (int K = 1; K < Len; ++K) C = C << 6 | (static_cast<unsigned char>(S[I + static_cast<size_t>(K)]) & 0x3F);
    I += static_cast<size_t>(Len);
    return C;
  }
};

const TTables& Tables() {
  static const auto Instance = std::make_unique<TTables>();
  return *Instance;
}

// The two-byte code of C (lead << 8 | trail), 0 when GB18030 writes C in four bytes.
uint16_t TwoByteCode(const TTables& T, char32_t C) {
  if (C < 0x10000) return T.ToGbk[C];
  for (const auto& [Char, Pair] : T.SupplementaryToGbk)
    if (Char == C) return Pair;
  return 0;
}

// Output in pieces through a buffer on the stack, so that a large text costs no per-byte growth.
class TWriter {
public:
  explicit TWriter(std::string& Out) : FOut(Out) {}
  ~TWriter() { Flush(); }
  void Put(char C) {
    if (FUsed == sizeof(FBuffer)) Flush();
    FBuffer[FUsed++] = C;
  }
  void Put(const char* P, size_t N) {
    if (FUsed + N > sizeof(FBuffer)) Flush();
    if (N > sizeof(FBuffer)) return FOut.append(P, N), void();
    for (size_t I = 0; I < N; ++I) FBuffer[FUsed + I] = P[I];
    FUsed += N;
  }
  void Flush() {
    FOut.append(FBuffer, FUsed);
    FUsed = 0;
  }

private:
  std::string& FOut;
  char FBuffer[1 << 16];
  size_t FUsed = 0;
};

void PutUtf8(TWriter& W, char32_t C) {
  char B[4];
  if (C < 0x800) {
    B[0] = static_cast<char>(0xC0 | C >> 6);
    B[1] = static_cast<char>(0x80 | (C & 0x3F));
    return W.Put(B, 2);
  }
  if (C < 0x10000) {
    B[0] = static_cast<char>(0xE0 | C >> 12);
    B[1] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    B[2] = static_cast<char>(0x80 | (C & 0x3F));
    return W.Put(B, 3);
  }
  B[0] = static_cast<char>(0xF0 | C >> 18);
  B[1] = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
  B[2] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
  B[3] = static_cast<char>(0x80 | (C & 0x3F));
  W.Put(B, 4);
}

// One GBK character at P (not ASCII) into UTF-8; answers its length, 0 when it is not GBK.
size_t DecodeChar(const TTables& T, const unsigned char* P, size_t Left, TWriter& W) {
  if (Left < 2 || !IsLeadByte(P[0])) return 0;
  if (IsDigit(P[1])) {
    std::string Utf8;
    if (Left < 4 || !TryAnsiToUtf8(std::string_view(reinterpret_cast<const char*>(P), 4), Utf8)) return 0;
    W.Put(Utf8.data(), Utf8.size());
    return 4;
  }
  if (!IsTrail(P[1])) return 0;
  char32_t C = T.ToUnicode[static_cast<size_t>((P[0] - 0x81) * TrailCount + (P[1] - 0x40))];
  if (C == 0) return 0;
  PutUtf8(W, C);
  return 2;
}

// The length of the UTF-8 sequence at P, 0 when it is not one.
size_t Utf8Length(const unsigned char* P, size_t Left, char32_t& C) {
  unsigned char B = P[0];
  size_t Len = B < 0x80 ? 1 : B < 0xC2 ? 0 : B < 0xE0 ? 2 : B < 0xF0 ? 3 : B < 0xF5 ? 4 : 0;
  if (Len == 0 || Len > Left) return 0;
  C = Len == 1 ? B : B & (0xFF >> (Len + 1));
  for (size_t K = 1; K < Len; ++K) {
    if ((P[K] & 0xC0) != 0x80) return 0;
    C = C << 6 | (P[K] & 0x3F);
  }
  bool Overlong = (Len == 3 && C < 0x800) || (Len == 4 && C < 0x10000);
  bool Invalid = C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF);
  return Overlong || Invalid ? 0 : Len;
}

// The GBK bytes of one character that is not ASCII; answers how many (2 or 4).
size_t EncodeChar(const TTables& T, const unsigned char* P, size_t Len, char32_t C, char* Out) {
  uint16_t Pair = TwoByteCode(T, C);
  if (Pair != 0) {
    Out[0] = static_cast<char>(Pair >> 8);
    Out[1] = static_cast<char>(Pair & 0xFF);
    return 2;
  }
  std::string Gbk;
  TryUtf8ToAnsi(std::string_view(reinterpret_cast<const char*>(P), Len), Gbk);
  for (size_t I = 0; I < Gbk.size() && I < 4; ++I) Out[I] = Gbk[I];
  return Gbk.size() == 4 ? 4 : 2;
}

}  // namespace

bool TGbkCodec::DecodeDocument(std::string_view Gbk, std::string& Utf8, size_t& BadOffset) {
  const TTables& T = Tables();
  Utf8.clear();
  Utf8.reserve(Gbk.size() + Gbk.size() / 4 + 16);
  TWriter W(Utf8);
  auto* P = reinterpret_cast<const unsigned char*>(Gbk.data());
  size_t N = Gbk.size();
  for (size_t I = 0; I < N;) {
    size_t Start = I;
    while (I < N && P[I] < 0x80 && P[I] != '\r' && P[I] != '\n') ++I;
    W.Put(Gbk.data() + Start, I - Start);
    if (I == N) break;
    if (P[I] == '\r' || P[I] == '\n') {
      W.Put("\r\n", 2);
      I += P[I] == '\r' && I + 1 < N && P[I + 1] == '\n' ? 2 : 1;
      continue;
    }
    size_t Len = DecodeChar(T, P + I, N - I, W);
    if (Len == 0) return BadOffset = I, false;
    I += Len;
  }
  return true;
}

bool TGbkCodec::Encode(std::string_view Utf8, std::string& Gbk, size_t& BadOffset) {
  const TTables& T = Tables();
  Gbk.clear();
  Gbk.reserve(Utf8.size());
  TWriter W(Gbk);
  auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  size_t N = Utf8.size();
  for (size_t I = 0; I < N;) {
    size_t Start = I;
    while (I < N && P[I] < 0x80) ++I;
    W.Put(Utf8.data() + Start, I - Start);
    if (I == N) break;
    char32_t C = 0;
    size_t Len = Utf8Length(P + I, N - I, C);
    if (Len == 0) return BadOffset = I, false;
    char Out[4];
    W.Put(Out, EncodeChar(T, P + I, Len, C, Out));
    I += Len;
  }
  return true;
}

void TGbkCodec::EncodeLine(std::string_view Utf8, TGbkLine& Line) {
  const TTables& T = Tables();
  Line.Bytes.assign(Utf8);
  Line.Ascii = true;
  auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  size_t N = Utf8.size();
  size_t I = 0;
  while (I < N && P[I] < 0x80) ++I;
  if (I == N) return Line.Utf8Pos.clear();
  Line.Ascii = false;
  Line.Bytes.resize(I);
  Line.Utf8Pos.resize(I);
  for (size_t K = 0; K < I; ++K) Line.Utf8Pos[K] = static_cast<int32_t>(K);
  while (I < N) {
    char32_t C = P[I];
    size_t Len = P[I] < 0x80 ? 1 : Utf8Length(P + I, N - I, C);
    char Out[4] = {static_cast<char>(P[I])};
    size_t Bytes = Len <= 1 ? 1 : EncodeChar(T, P + I, Len, C, Out);
    Line.Bytes.append(Out, Bytes);
    Line.Utf8Pos.insert(Line.Utf8Pos.end(), Bytes, static_cast<int32_t>(I));
    I += Len == 0 ? 1 : Len;
  }
  Line.Utf8Pos.push_back(static_cast<int32_t>(N));
}

size_t TGbkCodec::GbkLength(std::string_view Utf8) {
  const TTables& T = Tables();
  auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  size_t N = Utf8.size();
  size_t Count = 0;
  for (size_t I = 0; I < N;) {
    char32_t C = 0;
    size_t Len = P[I] < 0x80 ? 1 : Utf8Length(P + I, N - I, C);
    Count += Len <= 1 ? 1 : TwoByteCode(T, C) != 0 ? 2 : 4;
    I += Len == 0 ? 1 : Len;
  }
  return Count;
}

size_t TGbkCodec::Utf8Offset(std::string_view Utf8, size_t Column) {
  const TTables& T = Tables();
  auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  size_t N = Utf8.size();
  size_t Count = 0;
  size_t I = 0;
  while (I < N && Count < Column) {
    char32_t C = 0;
    size_t Len = P[I] < 0x80 ? 1 : Utf8Length(P + I, N - I, C);
    Count += Len <= 1 ? 1 : TwoByteCode(T, C) != 0 ? 2 : 4;
    I += Len == 0 ? 1 : Len;
  }
  return I;
}

size_t TGbkCodec::FindNonGbk(std::string_view Utf8) {
  const TTables& T = Tables();
  auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  size_t N = Utf8.size();
  for (size_t I = 0; I < N;) {
    char32_t C = 0;
    size_t Len = P[I] < 0x80 ? 1 : Utf8Length(P + I, N - I, C);
    if (Len > 1 && TwoByteCode(T, C) == 0) return I;
    I += Len == 0 ? 1 : Len;
  }
  return std::string_view::npos;
}

// ---- UTF-8 files ----

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

bool StartsWithMark(std::string_view Bytes) { return Bytes.substr(0, Utf8Mark.size()) == Utf8Mark; }

}  // namespace

bool TTextFileCodec::IsUtf8(std::string_view Bytes, size_t& BadOffset) {
  auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  size_t N = Bytes.size();
  for (size_t I = 0; I < N;) {
    if (P[I] < 0x80) {
      ++I;
      continue;
    }
    char32_t C = 0;
    size_t Len = Utf8Length(P + I, N - I, C);
    if (Len == 0) return BadOffset = I, false;
    I += Len;
  }
  return true;
}

TTextFormat TTextFileCodec::Detect(std::string_view Bytes) {
  TTextFormat Format;
  size_t Bad = 0;
  bool Ascii = std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
  if (StartsWithMark(Bytes))
    Format.Encoding = teUtf8Bom;
  else if (!Ascii && IsUtf8(Bytes, Bad))
    Format.Encoding = teUtf8;
  size_t CrLf = 0, Lf = 0;
  for (size_t I = Bytes.find('\n'); I != std::string_view::npos; I = Bytes.find('\n', I + 1)) ++(I > 0 && Bytes[I - 1] == '\r' ? CrLf : Lf);
  Format.LineBreak = Lf > CrLf ? lbLf : lbCrLf;
  return Format;
}

bool TTextFileCodec::DecodeUtf8Document(std::string_view Bytes, std::string& Utf8, size_t& BadOffset) {
  size_t Skipped = StartsWithMark(Bytes) ? Utf8Mark.size() : 0;
  std::string_view Text = Bytes.substr(Skipped);
  if (!IsUtf8(Text, BadOffset)) return BadOffset += Skipped, false;
  Utf8.clear();
  Utf8.reserve(Text.size() + Text.size() / 32 + 16);
  TWriter W(Utf8);
  for (size_t I = 0; I < Text.size();) {
    size_t Break = Text.find_first_of("\r\n", I);
    if (Break == std::string_view::npos) Break = Text.size();
    W.Put(Text.data() + I, Break - I);
    if (Break == Text.size()) break;
    W.Put("\r\n", 2);
    I = Break + (Text[Break] == '\r' && Break + 1 < Text.size() && Text[Break + 1] == '\n' ? 2 : 1);
  }
  return true;
}

std::string TTextFileCodec::Stored(std::string Text, TTextFormat Format) {
  if (Format.LineBreak == lbLf) {
    size_t Out = 0;
    for (size_t I = 0; I < Text.size(); ++I)
      if (!(Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')) Text[Out++] = Text[I];
    Text.resize(Out);
  }
  if (Format.Encoding == teUtf8Bom) Text.insert(0, Utf8Mark);
  return Text;
}
