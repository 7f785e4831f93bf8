#include "OvrOps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "OvrError.h"
#include "OvrGbk.h"

namespace Ovrel {

namespace {

const char* const TypeNames[vtTypeCount] = {"nil", "bool", "int", "float", "char", "string",
                                            "time", "list", "hash", "function", "class", "object"};

bool IsIntLike(TValueType T) { return T == vtInt || T == vtChar; }
bool IsNumber(TValueType T) { return T == vtInt || T == vtChar || T == vtFloat; }
double NumberOf(const TValue& V) { return V.FType == vtFloat ? V.FFloat : static_cast<double>(V.FInt); }

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

bool ParseInt(std::string_view Text, int64_t& Value) {
  Text = Trimmed(Text);
  bool negative = !Text.empty() && Text[0] == '-';
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) Text.remove_prefix(1);
  int base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  auto result = std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, base);
  if (Text.empty() || result.ec != std::errc() || result.ptr != Text.data() + Text.size()) return false;
  if (base == 10 && magnitude > (negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1)) return false;
  Value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool ParseFloat(std::string_view Text, double& Value) {
  Text = Trimmed(Text);
  if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
  return ReadFloat(Text, Value);
}

// An int against a float by their exact values, without rounding the int to a double.
TOrder OrderOfIntFloat(int64_t I, double D) {
  if (std::isnan(D)) return orUnordered;
  if (D >= 9223372036854775808.0) return orLess;
  if (D < -9223372036854775808.0) return orGreater;
  double whole = std::trunc(D);
  int64_t w = static_cast<int64_t>(whole);
  if (I != w) return I < w ? orLess : orGreater;
  return D > whole ? orLess : D < whole ? orGreater : orEqual;
}

TOrder OrderOfNumbers(const TValue& A, const TValue& B) {
  if (A.FType == vtFloat && B.FType == vtFloat)
    return A.FFloat < B.FFloat ? orLess : A.FFloat > B.FFloat ? orGreater : A.FFloat == B.FFloat ? orEqual : orUnordered;
  if (A.FType == vtFloat) {
    TOrder order = OrderOfIntFloat(B.FInt, A.FFloat);
    return order == orLess ? orGreater : order == orGreater ? orLess : order;
  }
  if (B.FType == vtFloat) return OrderOfIntFloat(A.FInt, B.FFloat);
  return A.FInt < B.FInt ? orLess : A.FInt > B.FInt ? orGreater : orEqual;
}

const char* OpText(TBinaryOp Op) {
  switch (Op) {
    case boAdd: return "+";
    case boSub: return "-";
    case boMul: return "*";
    case boDiv: return "/";
    case boMod: return "%";
    default: return "?";
  }
}

[[noreturn]] void OperandError(TBinaryOp Op, const TValue& A, const TValue& B) {
  throw EOvrError(ecTypeMismatch,
                  std::string("cannot apply '") + OpText(Op) + "' to " + TypeNameOf(A) + " and " + TypeNameOf(B));
}

TValue IntArith(TBinaryOp Op, int64_t A, int64_t B) {
  uint64_t a = static_cast<uint64_t>(A), b = static_cast<uint64_t>(B);
  switch (Op) {
    case boAdd: return MakeInt(static_cast<int64_t>(a + b));
    case boSub: return MakeInt(static_cast<int64_t>(a - b));
    case boMul: return MakeInt(static_cast<int64_t>(a * b));
    default: break;
  }
  if (B == 0) throw EOvrError(ecDivisionByZero, Op == boDiv ? "division by zero" : "remainder by zero");
  if (B == -1) return MakeInt(Op == boDiv ? static_cast<int64_t>(0 - a) : 0);
  return MakeInt(Op == boDiv ? A / B : A % B);
}

TValue FloatArith(TBinaryOp Op, double A, double B) {
  switch (Op) {
    case boAdd: return MakeFloat(A + B);
    case boSub: return MakeFloat(A - B);
    case boMul: return MakeFloat(A * B);
    case boDiv: return MakeFloat(A / B);
    default: return MakeFloat(std::fmod(A, B));
  }
}

// A time moved by a number of days must stay within the years 1 to 9999.
TValue MovedTime(const TValue& Time, TBinaryOp Op, const TValue& Days) {
  double value = Op == boAdd ? Time.FFloat + NumberOf(Days) : Time.FFloat - NumberOf(Days);
  if (!IsTimeInRange(value))
    throw EOvrError(ecValue, "the time " + FormatTime(Time.FFloat) + (Op == boAdd ? " + " : " - ") + TextOf(Days) +
                                 " is outside the years 1 to 9999");
  return MakeTime(value);
}

TValue TimeArith(TBinaryOp Op, const TValue& A, const TValue& B) {
  if (Op == boAdd && A.FType == vtTime && IsNumber(B.FType)) return MovedTime(A, boAdd, B);
  if (Op == boAdd && B.FType == vtTime && IsNumber(A.FType)) return MovedTime(B, boAdd, A);
  if (Op == boSub && A.FType == vtTime && B.FType == vtTime) return MakeFloat(A.FFloat - B.FFloat);
  if (Op == boSub && A.FType == vtTime && IsNumber(B.FType)) return MovedTime(A, boSub, B);
  OperandError(Op, A, B);
}

// The text of the other operand counts against the memory left before it is made.
TValue JoinText(THeap& Heap, const TValue& A, const TValue& B) {
  size_t room = std::min<size_t>(Heap.Room(), MaxStringLength);
  if (A.FType == vtString) {
    if (B.FType == vtString) return Heap.Concat(A, StrView(B));
    std::string right = TextOf(B, room > A.FLen ? room - A.FLen : 0);
    return Heap.Concat(A, right);
  }
  std::string text = TextOf(A, room > B.FLen ? room - B.FLen : 0);
  text += StrView(B);
  return Heap.NewString(text);
}

TValue JoinLists(THeap& Heap, const TValue& A, const TValue& B) {
  TList* list = Heap.NewList();
  const auto& left = A.FList->FItems;
  const auto& right = B.FList->FItems;
  Heap.AddDebt((left.size() + right.size()) * sizeof(TValue));
  list->FItems.reserve(left.size() + right.size());
  list->FItems.insert(list->FItems.end(), left.begin(), left.end());
  list->FItems.insert(list->FItems.end(), right.begin(), right.end());
  TValue value;
  value.FType = vtList;
  value.FList = list;
  return value;
}

// The text form of nested values: strings and chars inside lists and hashes are quoted, and a
// container met again inside itself shows as [...], {...} or Name{...}. Containers are entered
// on an explicit stack, so nesting of any depth is written in full; a container being written
// carries FWriting, so a cycle is found in one step.
class TTextWriter {
public:
  TTextWriter(std::string& Out, size_t Limit, bool Cut) : FOut(Out), FLimit(Limit), FCut(Cut) {}
  ~TTextWriter() {
    for (const TFrame& frame : FOpen) frame.Container->FWriting = false;
  }
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;
  void Write(const TValue& Value);

private:
  struct TFrame {
    TGcObject* Container;
    size_t Next;  // the next item, entry or field
    bool First;   // no child written yet
  };
  // false when the text has reached its limit and is cut there
  bool Fits();
  void WriteValue(const TValue& Value, bool Nested);
  void Open(TGcObject* Container, const char* Text);
  bool NextChild(TFrame& Frame, TValue& Child);
  void Separate(TFrame& Frame) {
    if (!Frame.First) FOut += ", ";
    Frame.First = false;
  }
  void Close();

  std::string& FOut;
  size_t FLimit;
  bool FCut;
  std::vector<TFrame> FOpen;
};

bool TTextWriter::Fits() {
  if (FOut.size() <= FLimit) return true;
  if (!FCut)
    throw EOvrError(ecMemory, "the text of the value would be longer than the " + std::to_string(FLimit) +
                                  " bytes of memory left");
  FOut.resize(FLimit);
  return false;
}

void TTextWriter::Write(const TValue& Value) {
  WriteValue(Value, false);
  while (!FOpen.empty() && Fits()) {
    TValue child;
    if (NextChild(FOpen.back(), child))
      WriteValue(child, true);
    else
      Close();
  }
}

void TTextWriter::Open(TGcObject* Container, const char* Text) {
  Container->FWriting = true;
  FOpen.push_back(TFrame{Container, 0, true});
  FOut += Text;
}

void TTextWriter::WriteValue(const TValue& Value, bool Nested) {
  switch (Value.FType) {
    case vtString:
      if (Nested) FOut += '"';
      FOut += StrView(Value);
      if (Nested) FOut += '"';
      return;
    case vtChar:
      if (Nested) FOut += '\'';
      AppendGbkChar(FOut, static_cast<uint32_t>(Value.FInt));
      if (Nested) FOut += '\'';
      return;
    case vtList:
      if (Value.FList->FWriting) FOut += "[...]";
      else Open(Value.FList, "[");
      return;
    case vtHash:
      if (Value.FHash->FWriting) FOut += "{...}";
      else Open(Value.FHash, "{");
      return;
    case vtObject: {
      TObject* object = Value.FObj;
      const TClass* cls = object->FClass;
      if (cls->IsErrorClass && object->FCount >= efCount) {
        FOut.append(StrView(object->Fields()[efName])).append(": ").append(StrView(object->Fields()[efMessage]));
        return;
      }
      FOut += cls->Name;
      if (object->FWriting) FOut += "{...}";
      else Open(object, "{");
      return;
    }
    default: AppendText(FOut, Value);
  }
}

// Writes what goes before the next child of the container and answers the child; false after
// the last one.
bool TTextWriter::NextChild(TFrame& Frame, TValue& Child) {
  switch (Frame.Container->FKind) {
    case gkList: {
      const auto& items = static_cast<TList*>(Frame.Container)->FItems;
      if (Frame.Next >= items.size()) return false;
      Separate(Frame);
      Child = items[Frame.Next++];
      return true;
    }
    case gkHash: {
      const auto& entries = static_cast<THash*>(Frame.Container)->Entries();
      while (Frame.Next < entries.size() && entries[Frame.Next].Key.FType == vtNil) ++Frame.Next;
      if (Frame.Next >= entries.size()) return false;
      Separate(Frame);
      const THashEntry& entry = entries[Frame.Next++];
      WriteValue(entry.Key, true);
      FOut += ": ";
      Child = entry.Value;
      return true;
    }
    default: {
      TObject* object = static_cast<TObject*>(Frame.Container);
      const TClass* cls = object->FClass;
      if (Frame.Next >= object->FCount || Frame.Next >= cls->FieldNames.size()) return false;
      Separate(Frame);
      FOut.append(cls->FieldNames[Frame.Next]).append(": ");
      Child = object->Fields()[Frame.Next++];
      return true;
    }
  }
}

void TTextWriter::Close() {
  TGcObject* container = FOpen.back().Container;
  container->FWriting = false;
  FOpen.pop_back();
  FOut += container->FKind == gkList ? ']' : '}';
}

int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  Y -= M <= 2;
  int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  int64_t yoe = Y - era * 400;
  int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // from 1970-01-01 to days from 1899-12-30
}

void CivilFromDays(int64_t Z, int& Y, int& M, int& D) {
  Z += 719468 - 25569;
  int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
  int64_t doe = Z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  D = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  M = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Y = static_cast<int>(yoe + era * 400 + (M <= 2));
}

int DaysInMonth(int Year, int Month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && leap ? 29 : days[Month - 1];
}

// Reads exactly Count digits at Pos.
bool Digits(std::string_view Text, size_t& Pos, size_t Count, int& Value) {
  if (Pos + Count > Text.size()) return false;
  Value = 0;
  for (size_t i = 0; i < Count; ++i) {
    char c = Text[Pos + i];
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  Pos += Count;
  return true;
}

bool Literal(std::string_view Text, size_t& Pos, char C) {
  if (Pos >= Text.size() || Text[Pos] != C) return false;
  ++Pos;
  return true;
}

}  // namespace

const char* TypeName(TValueType Type) { return Type < vtTypeCount ? TypeNames[Type] : "?"; }

// from_chars refuses a number too small for a double; C, Lua and Python read it as 0 (or the
// nearest subnormal), as strtod does. Too large stays refused.
bool ReadFloat(std::string_view Text, double& Value) {
  auto result = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || result.ptr != Text.data() + Text.size()) return false;
  if (result.ec == std::errc()) return true;
  if (result.ec != std::errc::result_out_of_range) return false;
  std::string copy(Text);
  double value = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(value)) return false;
  Value = value;
  return true;
}

std::string TypeNameOf(const TValue& Value) {
  if (Value.FType == vtObject) return Value.FObj->FClass->Name;
  return TypeName(Value.FType);
}

std::string TypeCodeName(const TProgram& Program, uint32_t Code) {
  static const char* const names[] = {"variant", "int", "float", "string", "char", "bool",
                                      "time", "object", "list", "hash", "function", "class"};
  if (Code < 12) return names[Code];
  if (Code >= tcClassBase && Code - tcClassBase < Program.Classes.size()) return Program.Classes[Code - tcClassBase]->Name;
  return "?";
}

bool Truth(const TValue& Value) {
  switch (Value.FType) {
    case vtNil: return false;
    case vtBool: case vtInt: case vtChar: return Value.FInt != 0;
    case vtFloat: return Value.FFloat != 0.0;
    case vtString: return Value.FLen != 0;
    default: return true;
  }
}

bool ValuesEqual(const TValue& A, const TValue& B) {
  if (A.FType == B.FType) {
    switch (A.FType) {
      case vtNil: return true;
      case vtBool: case vtInt: case vtChar: return A.FInt == B.FInt;
      case vtFloat: case vtTime: return A.FFloat == B.FFloat;
      case vtString: return StrView(A) == StrView(B);
      case vtFunction:
        // A method read twice from one object gives two values that are the same method.
        return A.FGc == B.FGc || (A.FClosure->FBound.FType != vtNil && A.FClosure->FFunc == B.FClosure->FFunc &&
                                  A.FClosure->FBound.FGc == B.FClosure->FBound.FGc);
      default: return A.FGc == B.FGc;
    }
  }
  if (IsNumber(A.FType) && IsNumber(B.FType)) return OrderOfNumbers(A, B) == orEqual;
  if (A.FType == vtChar && B.FType == vtString)
    return B.FLen > 0 && B.FLen == GbkCharLength(StrView(B)) && GbkCharCode(StrView(B)) == A.FInt;
  if (B.FType == vtChar && A.FType == vtString) return ValuesEqual(B, A);
  return false;
}

static TOrder OrderOf(double A, double B) {
  if (A < B) return orLess;
  if (A > B) return orGreater;
  return A == B ? orEqual : orUnordered;
}

TOrder CompareValues(const TValue& A, const TValue& B) {
  if (IsIntLike(A.FType) && IsIntLike(B.FType))
    return A.FInt < B.FInt ? orLess : A.FInt > B.FInt ? orGreater : orEqual;
  if (IsNumber(A.FType) && IsNumber(B.FType)) return OrderOfNumbers(A, B);
  if (A.FType == vtTime && B.FType == vtTime) return OrderOf(A.FFloat, B.FFloat);
  if (A.FType == vtString && B.FType == vtString) {
    int c = StrView(A).compare(StrView(B));
    return c < 0 ? orLess : c > 0 ? orGreater : orEqual;
  }
  if (A.FType == vtBool && B.FType == vtBool) return A.FInt < B.FInt ? orLess : A.FInt > B.FInt ? orGreater : orEqual;
  throw EOvrError(ecTypeMismatch, "cannot compare " + TypeNameOf(A) + " with " + TypeNameOf(B));
}

TValue Arith(THeap& Heap, TBinaryOp Op, const TValue& A, const TValue& B) {
  if (Op == boAdd && (A.FType == vtString || B.FType == vtString)) return JoinText(Heap, A, B);
  if (IsIntLike(A.FType) && IsIntLike(B.FType)) return IntArith(Op, A.FInt, B.FInt);
  if (IsNumber(A.FType) && IsNumber(B.FType)) return FloatArith(Op, NumberOf(A), NumberOf(B));
  if (A.FType == vtTime || B.FType == vtTime) return TimeArith(Op, A, B);
  if (Op == boAdd && A.FType == vtList && B.FType == vtList) return JoinLists(Heap, A, B);
  OperandError(Op, A, B);
}

TValue Negate(const TValue& Value) {
  if (IsIntLike(Value.FType)) return MakeInt(static_cast<int64_t>(0 - static_cast<uint64_t>(Value.FInt)));
  if (Value.FType == vtFloat) return MakeFloat(-Value.FFloat);
  throw EOvrError(ecTypeMismatch, "cannot negate " + TypeNameOf(Value));
}

std::string TakesText(const TFunction& Function) {
  uint32_t self = Function.Owner ? 1 : 0;
  uint32_t most = Function.ParamCount - self;
  uint32_t least = Function.MinArgs - self;
  std::string text = "takes " + std::to_string(least);
  if (least != most) text += " to " + std::to_string(most);
  return text + (most == 1 ? " argument" : " arguments");
}

bool ValueIn(const TValue& Item, const TValue& Sequence) {
  switch (Sequence.FType) {
    case vtList:
      for (const TValue& element : Sequence.FList->FItems)
        if (ValuesEqual(element, Item)) return true;
      return false;
    case vtHash:
      if (Item.FType == vtString) return Sequence.FHash->Find(StrView(Item)) != nullptr;
      if (Item.FType == vtChar || Item.FType == vtInt) return Sequence.FHash->Find(TextOf(Item)) != nullptr;
      throw EOvrError(ecTypeMismatch, "a hash key is a string, not " + TypeNameOf(Item));
    case vtString:
      if (Item.FType == vtString) return StrView(Sequence).find(StrView(Item)) != std::string_view::npos;
      if (Item.FType == vtChar) return StrView(Sequence).find(TextOf(Item)) != std::string_view::npos;
      throw EOvrError(ecTypeMismatch, "'in' looks for a string or char in a string, not " + TypeNameOf(Item));
    default:
      throw EOvrError(ecTypeMismatch, "'in' needs a list, hash or string on its right, not " + TypeNameOf(Sequence));
  }
}

TValue DefaultValue(uint32_t Code) {
  switch (Code) {
    case tcInt: return MakeInt(0);
    case tcFloat: return MakeFloat(0);
    case tcChar: return MakeChar(0);
    case tcBool: return MakeBool(false);
    case tcTime: return MakeTime(0);
    case tcString: {
      TValue value;
      value.FType = vtString;
      value.FStr = nullptr;
      return value;
    }
    default: return TValue();
  }
}

bool IsOfType(const TProgram& Program, uint32_t Code, const TValue& Value) {
  switch (Code) {
    case tcVariant: return true;
    case tcInt: return Value.FType == vtInt;
    case tcFloat: return Value.FType == vtFloat;
    case tcString: return Value.FType == vtString;
    case tcChar: return Value.FType == vtChar;
    case tcBool: return Value.FType == vtBool;
    case tcTime: return Value.FType == vtTime;
    case tcObject: return IsReference(Value.FType);
    case tcList: return Value.FType == vtList;
    case tcHash: return Value.FType == vtHash;
    case tcFunction: return Value.FType == vtFunction;
    case tcClassValue: return Value.FType == vtClass;
    default:
      return Value.FType == vtObject && Code - tcClassBase < Program.Classes.size() &&
             Value.FObj->FClass->DerivesFrom(Program.Classes[Code - tcClassBase].get());
  }
}

bool TryConvert(THeap& Heap, const TProgram& Program, uint32_t Code, TValue& Value) {
  TValueType type = Value.FType;
  switch (Code) {
    case tcVariant: return true;
    case tcInt:
      if (type == vtInt) return true;
      if (type == vtChar || type == vtBool) return Value = MakeInt(Value.FInt), true;
      if (type == vtFloat) {
        double d = Value.FFloat;
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
        return Value = MakeInt(static_cast<int64_t>(d)), true;
      }
      if (type == vtString) {
        int64_t parsed;
        return ParseInt(StrView(Value), parsed) && (Value = MakeInt(parsed), true);
      }
      return false;
    case tcFloat:
      if (type == vtFloat) return true;
      if (IsIntLike(type) || type == vtBool) return Value = MakeFloat(static_cast<double>(Value.FInt)), true;
      if (type == vtTime) return Value = MakeFloat(Value.FFloat), true;
      if (type == vtString) {
        double parsed;
        return ParseFloat(StrView(Value), parsed) && (Value = MakeFloat(parsed), true);
      }
      return false;
    case tcString: Value = ToStringValue(Heap, Value); return true;
    case tcChar:
      if (type == vtChar) return true;
      if (type == vtInt && IsGbkCharCode(Value.FInt)) return Value = MakeChar(static_cast<uint32_t>(Value.FInt)), true;
      if (type == vtString && Value.FLen > 0 && GbkCharLength(StrView(Value)) == Value.FLen)
        return Value = MakeChar(GbkCharCode(StrView(Value))), true;
      return false;
    case tcBool: Value = MakeBool(Truth(Value)); return true;
    case tcTime:
      if (type == vtTime) return true;
      if (IsNumber(type) && type != vtChar) return IsTimeInRange(NumberOf(Value)) && (Value = MakeTime(NumberOf(Value)), true);
      if (type == vtString) {
        double parsed;
        return ParseTime(StrView(Value), parsed) && (Value = MakeTime(parsed), true);
      }
      return false;
    case tcObject: return type == vtNil || IsReference(type);
    default: return type == vtNil || IsOfType(Program, Code, Value);
  }
}

std::string ConvertMessage(const TProgram& Program, uint32_t Code, const TValue& Value) {
  std::string what = TypeNameOf(Value);
  if (Value.FType == vtString) what += " \"" + Printable(StrView(Value), 30) + "\"";
  else if (Value.FType == vtInt || Value.FType == vtFloat) what.append(" ").append(TextOf(Value));
  std::string message = "cannot convert " + what + " to " + TypeCodeName(Program, Code);
  if (Code == tcTime && (Value.FType == vtInt || Value.FType == vtFloat)) message += ": it is outside the years 1 to 9999";
  return message;
}

bool IsTimeInRange(double Days) { return Days >= MinTimeDays && Days < MaxTimeDays; }

std::string FormatFloat(double Value) {
  if (std::isnan(Value)) return "nan";
  if (std::isinf(Value)) return Value > 0 ? "inf" : "-inf";
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), Value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void AppendText(std::string& Out, const TValue& Value) {
  switch (Value.FType) {
    case vtNil: Out += "nil"; return;
    case vtBool: Out += Value.FInt ? "true" : "false"; return;
    case vtInt: {
      char buffer[24];
      Out.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), Value.FInt).ptr);
      return;
    }
    case vtFloat: Out += FormatFloat(Value.FFloat); return;
    case vtChar: AppendGbkChar(Out, static_cast<uint32_t>(Value.FInt)); return;
    case vtString: Out += StrView(Value); return;
    case vtTime: Out += FormatTime(Value.FFloat); return;
    case vtFunction: Out += "function " + Value.FClosure->FFunc->Name; return;
    case vtClass: Out += "class " + Value.FClass->Name; return;
    default: TTextWriter(Out, MaxStringLength, false).Write(Value);
  }
}

void AppendText(std::string& Out, const TValue& Value, size_t Limit) {
  if (!IsReference(Value.FType)) {
    AppendText(Out, Value);
    if (Out.size() > Limit)
      throw EOvrError(ecMemory, "the text would be longer than the " + std::to_string(Limit) + " bytes of memory left");
    return;
  }
  TTextWriter(Out, Limit, false).Write(Value);
}

std::string TextOf(const TValue& Value, size_t Limit) {
  std::string text;
  AppendText(text, Value, Limit);
  return text;
}

std::string TextStart(const TValue& Value, size_t MaxLen) {
  std::string text;
  if (IsReference(Value.FType)) {
    TTextWriter(text, MaxLen, true).Write(Value);
  } else {
    AppendText(text, Value);
    if (text.size() > MaxLen) text.resize(MaxLen);
  }
  return text;
}

TValue ToStringValue(THeap& Heap, const TValue& Value) {
  if (Value.FType == vtString) return Value;
  return Heap.NewString(TextOf(Value, std::min<size_t>(Heap.Room(), MaxStringLength)));
}

double EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond) {
  double days = static_cast<double>(DaysFromCivil(Year, Month, Day));
  return days + (((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + Millisecond) / 86400000.0;
}

void DecodeDateTime(double Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& Millisecond) {
  if (!(Value > -700000.0 && Value < 3000000.0)) Value = 0;
  double whole = std::floor(Value);
  int64_t day = static_cast<int64_t>(whole);
  int64_t ms = std::llround((Value - whole) * 86400000.0);
  if (ms >= 86400000) {
    ++day;
    ms -= 86400000;
  }
  CivilFromDays(day, Year, Month, Day);
  Hour = static_cast<int>(ms / 3600000);
  Minute = static_cast<int>(ms / 60000 % 60);
  Second = static_cast<int>(ms / 1000 % 60);
  Millisecond = static_cast<int>(ms % 1000);
}

std::string FormatTime(double Value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  if (ms) std::snprintf(buffer + n, sizeof(buffer) - n, ".%03d", ms);
  return buffer;
}

bool ParseTime(std::string_view Text, double& Value) {
  Text = Trimmed(Text);
  size_t p = 0;
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!Digits(Text, p, 4, y) || !Literal(Text, p, '-') || !Digits(Text, p, 2, mo) || !Literal(Text, p, '-') ||
      !Digits(Text, p, 2, d))
    return false;
  if (p < Text.size()) {
    if (Text[p] != ' ' && Text[p] != 'T') return false;
    ++p;
    if (!Digits(Text, p, 2, h) || !Literal(Text, p, ':') || !Digits(Text, p, 2, mi)) return false;
    if (Literal(Text, p, ':') && !Digits(Text, p, 2, s)) return false;
    if (Literal(Text, p, '.') && !Digits(Text, p, 3, ms)) return false;
    if (p != Text.size()) return false;
  }
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return false;
  Value = EncodeDateTime(y, mo, d, h, mi, s, ms);
  return true;
}

}  // namespace Ovrel
