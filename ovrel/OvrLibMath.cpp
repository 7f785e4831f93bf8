/*
 * Implements the "math" namespace: absolute value, least and greatest value, rounding, powers,
 * logarithms, angles, constants and random numbers. Each function reads its arguments through a
 * TCall under the function's script name, works on them as ints or floats, and returns a new
 * value. The Members table ties each script name, signature and description to its function and
 * its least and most argument counts. Random functions draw from the engine's own generator, so
 * seed() fixes the values that random() and randomInt() give afterwards.
 */
#include "OvrLibMath.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "OvrLibCall.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

TValue MathAbs(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "abs", false);
  const TValue& x = call.Arg(0);
  // A char is handled as an int here, so abs of a char gives an int and not a char; abs(-3) gives
  // the int 3, while abs(-2.5) falls through to the float branch and gives 2.5.
  if (x.FType == vtInt || x.FType == vtChar) {
    // The least int64 has no positive counterpart, so negating it would overflow.
    if (x.FInt == std::numeric_limits<int64_t>::min()) call.Fail(ecValue, "the absolute value of " + std::to_string(x.FInt) + " is no int");
    return MakeInt(x.FInt < 0 ? -x.FInt : x.FInt);
  }
  return MakeFloat(std::fabs(call.Float(0, "x")));
}

// The values, or the items of one list argument.
const TValue* Candidates(const TCall& call, size_t& Count) {
  // Only a single list argument is opened up; min(x) with one value that is not a list returns x,
  // and min([1], [2]) compares the two lists themselves.
  if (call.Count() == 1 && call.Arg(0).FType == vtList) {
    const TItems& items = call.Arg(0).FList->FItems;
    if (items.empty()) call.Fail(ecValue, "the list is empty");
    Count = items.size();
    // The pointer points into the list's own item storage, so it stays valid only while that list
    // is not changed.
    return items.data();
  }
  Count = static_cast<size_t>(call.Count());
  // The arguments lie next to each other in Args, so the first one's address gives the whole run
  // of values.
  return &call.Arg(0);
}

TValue Extreme(TVm& vm, TValue* Args, int argc, const char* Name, TOrder wanted) {
  TCall call(vm, Args, argc, Name, false);
  size_t count = 0;
  const TValue* values = Candidates(call, count);
  // Candidates gives at least one value, because an empty list fails the call and every member
  // that calls this takes at least one argument.
  const TValue* best = &values[0];
  for (size_t i = 1; i < count; ++i)
    if (call.Compare(values[i], *best) == wanted) best = &values[i];
  return *best;
}

TValue MathMin(TVm& vm, TValue* Args, int argc) { return Extreme(vm, Args, argc, "min", orLess); }
TValue MathMax(TVm& vm, TValue* Args, int argc) { return Extreme(vm, Args, argc, "max", orGreater); }

// Shared by every one-argument float function; the argument is read as a float, so int arguments
// work too, and the result is always a float.
TValue Unary(TVm& vm, TValue* Args, int argc, const char* Name, double (*f)(double)) {
  TCall call(vm, Args, argc, Name, false);
  return MakeFloat(f(call.Float(0, "x")));
}

// std::floor and the others are overloaded, so these plain double(double) wrappers give Unary a
// single function pointer to take.
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Round(double x) { return std::round(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

TValue MathFloor(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "floor", Floor); }
TValue MathCeil(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "ceil", Ceil); }
TValue MathRound(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "round", Round); }
TValue MathSqrt(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "sqrt", Sqrt); }
TValue MathExp(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "exp", Exp); }
TValue MathLog(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "log", Log); }
TValue MathSin(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "sin", Sin); }
TValue MathCos(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "cos", Cos); }
TValue MathTan(TVm& vm, TValue* Args, int argc) { return Unary(vm, Args, argc, "tan", Tan); }

TValue MathPow(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "pow", false);
  return MakeFloat(std::pow(call.Float(0, "x"), call.Float(1, "y")));
}

TValue MathAtan2(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "atan2", false);
  return MakeFloat(std::atan2(call.Float(0, "y"), call.Float(1, "x")));
}

TValue MathRandom(TVm& vm, TValue*, int) { return MakeFloat(vm.Random().NextFloat()); }

TValue MathRandomInt(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "randomInt", false);
  int64_t low = call.Int(0, "low");
  int64_t high = call.Int(1, "high");
  if (high < low) call.Fail(ecValue, "high " + std::to_string(high) + " is below low " + std::to_string(low));
  // Computed in unsigned arithmetic so that the span cannot overflow; for low -2 and high 3 the
  // range is 3 - (-2) + 1 = 6.
  uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;  // 0: all 2^64 values
  // NextBelow(6) gives 0 to 5, and adding it to low in unsigned arithmetic wraps back to -2 to 3
  // once cast to int64.
  return MakeInt(static_cast<int64_t>(static_cast<uint64_t>(low) + vm.Random().NextBelow(range)));
}

TValue MathSeed(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "seed", false);
  // A negative seed is taken by its bit pattern, so -1 seeds the generator like 2^64 - 1.
  vm.Random().SetSeed(static_cast<uint64_t>(call.Int(0, "value")));
  return TValue();
}

// Listed with mkProperty and no arguments, so scripts read pi and e as properties.
TValue MathPi(TVm&, TValue*, int) { return MakeFloat(std::numbers::pi); }
TValue MathE(TVm&, TValue*, int) { return MakeFloat(std::numbers::e); }

const TBuiltinMember Members[] = {
    {"abs", "variant abs(variant x)", "绝对值；整数得整数，浮点数得浮点数", MathAbs, 1, 1},
    {"min", "variant min(variant... values)", "最小的值；只给一个列表时取列表中最小的元素", MathMin, 1, -1},
    {"max", "variant max(variant... values)", "最大的值；只给一个列表时取列表中最大的元素", MathMax, 1, -1},
    {"floor", "float floor(float x)", "不大于 x 的最大整数值", MathFloor, 1, 1},
    {"ceil", "float ceil(float x)", "不小于 x 的最小整数值", MathCeil, 1, 1},
    {"round", "float round(float x)", "四舍五入到整数值（.5 远离零）", MathRound, 1, 1},
    {"sqrt", "float sqrt(float x)", "平方根；负数得 nan", MathSqrt, 1, 1},
    {"pow", "float pow(float x, float y)", "x 的 y 次幂", MathPow, 2, 2},
    {"exp", "float exp(float x)", "e 的 x 次幂", MathExp, 1, 1},
    {"log", "float log(float x)", "自然对数", MathLog, 1, 1},
    {"sin", "float sin(float x)", "正弦（弧度）", MathSin, 1, 1},
    {"cos", "float cos(float x)", "余弦（弧度）", MathCos, 1, 1},
    {"tan", "float tan(float x)", "正切（弧度）", MathTan, 1, 1},
    {"atan2", "float atan2(float y, float x)", "点 (x, y) 的方位角（弧度，-pi 到 pi）", MathAtan2, 2, 2},
    {"random", "float random()", "0（含）到 1（不含）之间的随机数", MathRandom, 0, 0},
    {"randomInt", "int randomInt(int low, int high)", "low 到 high（都含）之间的随机整数", MathRandomInt, 2, 2},
    {"seed", "void seed(int value)", "设置本引擎随机数的种子，相同的种子给出相同的序列", MathSeed, 1, 1},
    {"pi", "float pi", "圆周率 3.14159...", MathPi, 0, 0, mkProperty},
    {"e", "float e", "自然对数的底 2.71828...", MathE, 0, 0, mkProperty},
};

}  // namespace

// vtNil: math is a namespace of functions, not the class of any value type.
const TBuiltinClass MathClass = {"math", "数学函数和随机数", vtNil, false, Members, CountOf(Members)};

}  // namespace Ovrel
