/*
 * Implements the methods of list and hash values as natives, with the tables that register them.
 * Each method receives its receiver as Args[0] through a TCall built with method true, so argument
 * 0 is the first argument after the receiver. The methods that call script code (sort, map,
 * filter, reduce) either read the list again through Items(call) at each step or work on a copy,
 * because the function they call may change the list. Growth of lists and hashes is charged to the
 * heap with AddDebt. A hash key is a string, and a char or an int key is first turned into its
 * text.
 */
#include "OvrLibList.h"

#include <functional>

#include "OvrLibCall.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

using TLess = std::function<bool(const TValue&, const TValue&)>;

// A stable bottom-up merge sort. It stays within bounds whatever less answers, so a compare
// function that contradicts itself gives some order of the same items, never a crash.
void MergeSort(TItems& items, TItems& buffer, const TLess& less) {
  // The buffer is as long as the items, so every indexed write below stays within it.
  buffer.resize(items.size());
  // Runs of width 1, 2, 4 and so on are merged in pairs; with 0 or 1 items the loop never runs.
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t left = 0; left < items.size(); left += 2 * width) {
      // Clamps the last, partial pair. With 5 items and width 2, the pair starting at 4 gets
      // middle = end = 5, and item 4 is only copied.
      size_t middle = std::min(left + width, items.size());
      size_t end = std::min(left + 2 * width, items.size());
      // Items are taken from the right run only when strictly less than the left one, so equal
      // items keep their order.
      size_t i = left, j = middle, k = left;
      while (i < middle && j < end) buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < middle) buffer[k++] = items[i++];
      while (j < end) buffer[k++] = items[j++];
    }
    // The merged pass now becomes the items; swapping after every pass leaves the result in items
    // when the loop ends.
    items.swap(buffer);
  }
}

TItems& Items(const TCall& call) { return call.Self().FList->FItems; }

// Reads the receiver directly, without a TCall; the arity of 0 is checked by the caller through
// the member table.
TValue ListLength(TVm&, TValue* Args, int) { return MakeInt(static_cast<int64_t>(Args[0].FList->FItems.size())); }

TValue ListAdd(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "add", true);
  // Charges one value for the added item.
  vm.Heap().AddDebt(sizeof(TValue));
  Items(call).push_back(call.Arg(0));
  return TValue();
}

TValue ListInsert(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "insert", true);
  int64_t index = call.Int(0, "index");
  // An index equal to the length is allowed, and the item is appended.
  call.CheckIndex(index, Items(call).size(), "index");
  vm.Heap().AddDebt(sizeof(TValue));
  Items(call).insert(Items(call).begin() + index, call.Arg(1));
  return TValue();
}

TValue ListPop(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "pop", true);
  TItems& items = Items(call);
  // Checked before the default index is computed, so size() - 1 cannot wrap.
  if (items.empty()) call.Fail(ecIndexRange, "the list is empty");
  int64_t index = call.Has(0) ? call.Int(0, "index") : static_cast<int64_t>(items.size()) - 1;
  // Valid indexes run from 0 to the last item.
  call.CheckIndex(index, items.size() - 1, "index");
  TValue item = items[index];
  items.erase(items.begin() + index);
  return item;
}

// Compares with ValuesEqual; answers -1 when no item matches.
int64_t IndexOf(const TItems& items, const TValue& Value) {
  for (size_t i = 0; i < items.size(); ++i)
    if (ValuesEqual(items[i], Value)) return static_cast<int64_t>(i);
  return -1;
}

TValue ListRemove(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "remove", true);
  int64_t index = IndexOf(Items(call), call.Arg(0));
  // Only the first equal item is removed.
  if (index >= 0) Items(call).erase(Items(call).begin() + index);
  return MakeBool(index >= 0);
}

TValue ListIndexOf(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "indexOf", true);
  return MakeInt(IndexOf(Items(call), call.Arg(0)));
}

TValue ListContains(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "contains", true);
  return MakeBool(IndexOf(Items(call), call.Arg(0)) >= 0);
}

TValue ListJoin(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "join", true);
  std::string_view separator = call.Has(0) ? call.Str(0, "separator") : std::string_view();
  std::string out;
  const TItems& items = Items(call);
  // Estimates the length from the separators plus the lengths of the string items; other items are
  // not counted. For ["ab", "c"] with ", " the estimate is 2 * 1 + 3 = 5.
  size_t strings = items.empty() ? 0 : separator.size() * (items.size() - 1);
  for (const TValue& item : items) strings += item.FType == vtString ? item.FLen : 0;
  // The reservation is capped by the heap's room and MaxStringLength, so a large estimate never
  // reserves more than a result could use.
  out.reserve(std::min<size_t>(strings, std::min<size_t>(vm.Heap().Room(), MaxStringLength)));  // grows once for a list of strings
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    AppendText(out, items[i], std::min<size_t>(vm.Heap().Room(), MaxStringLength));
  }
  // The joined text is copied into a heap string.
  return call.String(out);
}

// The compare function answers a number: negative when its first argument goes first.
TLess CompareFunction(const TCall& call) {
  const TValue& function = call.Function(0, "compare");
  // Captures call by reference, which lives for the whole ListSort call, and captures the function
  // by value.
  return [&call, function](const TValue& a, const TValue& b) {
    TValue pair[2] = {a, b};
    TValue answer = call.Vm().Call(function, pair, 2);
    // A char counts as a number through its code. Zero, any positive answer and a float NaN all
    // mean "not less".
    if (answer.FType == vtInt || answer.FType == vtChar) return answer.FInt < 0;
    if (answer.FType == vtFloat) return answer.FFloat < 0;
    // Any answer that is not a number fails the sort.
    call.Fail(ecTypeMismatch, "the compare function answered " + TypeNameOf(answer) + ", not a number");
  };
}

TValue ListSort(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "sort", true);
  // Without a compare function the values' own order is used; only orLess counts as less, and
  // values without an order fail through Compare.
  TLess less = call.Has(0) ? CompareFunction(call) : TLess([&call](const TValue& a, const TValue& b) {
    return call.Compare(a, b) == orLess;
  });
  // The compare function may change the list while it is sorted: sort a copy, which the
  // collector keeps alive while the compare function runs.
  TItems items = Items(call);
  TItems buffer;
  // Both vectors are registered with the collector so their values survive a collection during a
  // callback.
  TVm::TRoots roots(vm);
  roots.Add(&items);
  roots.Add(&buffer);
  MergeSort(items, buffer, less);
  // The sorted copy replaces the list's items, discarding any change the compare function made
  // while the sort ran.
  Items(call) = std::move(items);
  return TValue();
}

// map, filter and reduce call the function once per item, in order; an item the function adds
// to the list is visited too, as a for-in loop would.
TValue ListMap(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "map", true);
  const TValue& function = call.Function(0, "f");
  TValue result = call.StartList();
  // Room for the length at the start; items added during the loop grow the result through Push.
  call.Reserve(result, Items(call).size());  // one result per item: no growth on the way
  for (size_t i = 0; i < Items(call).size(); ++i) {
    // Copied before the call, since the callback may reallocate the vector or change this slot.
    TValue item = Items(call)[i];
    call.Push(result, vm.Call(function, &item, 1));
  }
  return result;
}

TValue ListFilter(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "filter", true);
  const TValue& function = call.Function(0, "f");
  TValue result = call.StartList();
  TValue item;
  TVm::TRoots roots(vm);
  roots.Add(&item);  // the function may take it out of the list before it is kept
  for (size_t i = 0; i < Items(call).size(); ++i) {
    item = Items(call)[i];
    // Keeps the item when the function's answer is true by Truth.
    if (Truth(vm.Call(function, &item, 1))) call.Push(result, item);
  }
  return result;
}

TValue ListReduce(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "reduce", true);
  const TValue& function = call.Function(0, "f");
  size_t next = 0;
  TValue pair[2];
  if (call.Has(1)) {
    pair[0] = call.Arg(1);
  } else {
    // With a starting value, an empty list answers that value without calling f.
    if (Items(call).empty()) call.Fail(ecValue, "an empty list needs a starting value");
    // The first item is the starting value, and the loop begins at item 1. For [1, 2, 3] with
    // addition: f(1, 2) = 3, then f(3, 3) = 6.
    pair[0] = Items(call)[next++];
  }
  // The value so far lives in the result of the last call, which the collector keeps.
  for (; next < Items(call).size(); ++next) {
    pair[1] = Items(call)[next];
    pair[0] = vm.Call(function, pair, 2);
  }
  return pair[0];
}

TValue ListSlice(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "slice", true);
  const TItems& items = Items(call);
  int64_t start = call.Int(0, "start");
  // Both bounds may run from 0 to the length; start equal to end gives an empty list.
  call.CheckIndex(start, items.size(), "start");
  int64_t end = call.Has(1) ? call.Int(1, "end") : static_cast<int64_t>(items.size());
  call.CheckIndex(end, items.size(), "end");
  // For example, slice(3, 1) fails here.
  if (end < start) call.Fail(ecValue, "end " + std::to_string(end) + " is before start " + std::to_string(start));
  // The new list is charged to the heap for its items by NewList.
  return call.NewList(TItems(items.begin() + start, items.begin() + end));
}

TValue ListReverse(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "reverse", true);
  std::reverse(Items(call).begin(), Items(call).end());
  return TValue();
}

TValue ListClear(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "clear", true);
  Items(call).clear();
  return TValue();
}

// Each entry lists the name, signature, description, native, MinArgs and MaxArgs; all of them
// default to mkCall and are methods of list values.
const TBuiltinMember ListMembers[] = {
    {"length", "int length()", "列表的元素个数", ListLength, 0, 0},
    {"add", "void add(variant value)", "在末尾添加一个元素", ListAdd, 1, 1},
    {"insert", "void insert(int index, variant value)", "在位置 index 插入一个元素（index 可以等于长度）", ListInsert, 2, 2},
    {"pop", "variant pop([int index])", "取出并返回位置 index 的元素，省略时取最后一个", ListPop, 0, 1},
    {"remove", "bool remove(variant value)", "删除第一个等于 value 的元素，返回是否找到", ListRemove, 1, 1},
    {"indexOf", "int indexOf(variant value)", "第一个等于 value 的元素的位置，找不到时返回 -1", ListIndexOf, 1, 1},
    {"contains", "bool contains(variant value)", "是否有等于 value 的元素", ListContains, 1, 1},
    {"join", "string join([string separator])", "把各元素的文本用分隔符连接成一个字符串", ListJoin, 0, 1},
    {"sort", "void sort([function compare])", "稳定排序；compare(a, b) 返回负数表示 a 在前", ListSort, 0, 1},
    {"map", "list map(function f)", "对每个元素调用 f(元素)，结果组成新列表", ListMap, 1, 1},
    {"filter", "list filter(function f)", "f(元素) 为真的元素组成的新列表", ListFilter, 1, 1},
    {"reduce", "variant reduce(function f[, variant initial])",
     "从 initial（省略时为第一个元素）开始，依次以 f(累计值, 元素) 累计，返回最后的值", ListReduce, 1, 2},
    {"slice", "list slice(int start[, int end])", "位置 start 到 end 之前的元素组成的新列表", ListSlice, 1, 2},
    {"reverse", "void reverse()", "把元素顺序颠倒", ListReverse, 0, 0},
    {"clear", "void clear()", "删除所有元素", ListClear, 0, 0},
};

// ---- hash

// A key is a string; a char or an int stands for its text, as in h[k].
TValue Key(const TCall& call, int i) {
  const TValue& key = call.Arg(i);
  if (key.FType == vtString) return key;
  // An int 7 becomes the new string "7".
  if (key.FType == vtChar || key.FType == vtInt) return ToStringValue(call.Heap(), key);
  // Fail never returns, so no value is needed after it.
  call.Fail(ecTypeMismatch, "a hash key is a string, not " + TypeNameOf(key));
}

THash& Hash(const TCall& call) { return *call.Self().FHash; }

TValue HashLength(TVm&, TValue* Args, int) { return MakeInt(Args[0].FHash->Count()); }

TValue HashKeys(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "keys", true);
  TItems keys;
  // Entries whose key is nil are skipped; keys come out in the order of Entries().
  for (const THashEntry& entry : Hash(call).Entries())
    if (entry.Key.FType != vtNil) keys.push_back(entry.Key);
  return call.NewList(std::move(keys));
}

TValue HashValues(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "values", true);
  TItems values;
  for (const THashEntry& entry : Hash(call).Entries())
    if (entry.Key.FType != vtNil) values.push_back(entry.Value);
  return call.NewList(std::move(values));
}

TValue HashHas(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "has", true);
  // The key is converted first, and then a view of its text is looked up.
  return MakeBool(Hash(call).Find(StrView(Key(call, 0))) != nullptr);
}

TValue HashRemove(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "remove", true);
  return MakeBool(Hash(call).Remove(StrView(Key(call, 0))));
}

TValue HashGet(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "get", true);
  const TValue* found = Hash(call).Find(StrView(Key(call, 0)));
  if (found) return *found;
  // A missing key answers the default when one is given, else nil.
  return call.Has(1) ? call.Arg(1) : TValue();
}

TValue HashSet(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "set", true);
  // Set answers the bytes the hash grew by, and those bytes are charged to the heap.
  vm.Heap().AddDebt(Hash(call).Set(Key(call, 0), call.Arg(1)));
  return TValue();
}

TValue HashClear(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "clear", true);
  Hash(call).Clear();
  return TValue();
}

const TBuiltinMember HashMembers[] = {
    {"length", "int length()", "哈希表的键值对个数", HashLength, 0, 0},
    {"keys", "list keys()", "所有的键组成的列表，按首次加入的顺序", HashKeys, 0, 0},
    {"values", "list values()", "所有的值组成的列表，与 keys() 的顺序相同", HashValues, 0, 0},
    {"has", "bool has(string key)", "是否有这个键", HashHas, 1, 1},
    {"remove", "bool remove(string key)", "删除这个键及其值，返回是否找到", HashRemove, 1, 1},
    {"get", "variant get(string key[, variant default])", "键对应的值；没有这个键时返回 default（默认 nil）", HashGet, 1, 2},
    {"set", "void set(string key, variant value)", "设置键对应的值，同 h[key] = value", HashSet, 2, 2},
    {"clear", "void clear()", "删除所有的键值对", HashClear, 0, 0},
};

}  // namespace

// SelfType vtList makes these members methods of list values; Global false keeps them off the
// global scope.
const TBuiltinClass ListClass = {"list", "列表的方法", vtList, false, ListMembers, CountOf(ListMembers)};
const TBuiltinClass HashClass = {"hash", "哈希表（键为字符串，保持加入顺序）的方法", vtHash, false, HashMembers, CountOf(HashMembers)};

}  // namespace Ovrel
