/*
 * Turns the parsed syntax tree into the functions, classes, globals and constants of a TProgram.
 * TCompiler works in a fixed order: it declares top-level classes, then top-level functions and
 * globals, lays out class fields and methods, compiles main from the remaining top-level
 * statements, and then compiles the queued function bodies. FFs points at one TFuncState per
 * function under compilation, holding its locals, scope depth, open loops and try blocks, captured
 * variables and modelled stack depth. Jumps are emitted with a zero offset, collected in jump
 * lists and patched by PatchTo once their target is known.
 */
#include "OvrCode.h"

#include <algorithm>
#include <cstdint>

#include "OvrError.h"
#include "OvrLib.h"
#include "OvrOps.h"
#include "OvrParser.h"

namespace Ovrel {

namespace {

// Per-function cap on code words, checked in EmitWithEffect before each instruction is added.
constexpr size_t MaxCodeWords = size_t(1) << 22;
// Per-function cap on local slots, hidden temporaries included; DeclareLocal fails past it.
constexpr uint32_t MaxSlots = 60000;
// Every break, continue or return out of a try block copies its finally block; nested ones copy
// the copies. This caps what the copies may add to a program.
constexpr size_t MaxFinallyCopyWords = size_t(1) << 20;

std::string LineText(TSourcePos Pos) {
  return "line " + std::to_string(Pos.Row + 1);
}

}  // namespace

void CompileProgram(TProgram& program, TSourceLoader& loader) {
  // The arena holding every syntax node lives only for the length of this call.
  TArena arena;
  TParseContext context{arena, loader, 0, {}};
  std::vector<TStmt*> topLevel;
  TParser(context, 0).ParseProgram(topLevel);
  TCompiler(program, "main").Compile(topLevel);
}

// Function 0 is main and class 0 the built-in Error class; Error goes into FDeclared with a null
// node, which DeclareName reports as a built-in class.
TCompiler::TCompiler(TProgram& program, std::string_view mainName) : FProgram(program), FMainName(mainName) {
  auto main = std::make_unique<TFunction>();
  main->Name = std::string(mainName);
  FProgram.Functions.push_back(std::move(main));
  auto error = std::make_unique<TClass>();
  error->Name = "Error";
  error->IsErrorClass = true;
  // Both tables run in field-index order with efCount entries; for example 'line' gets index 5 and
  // type tcInt.
  const char* const names[efCount] = {"name", "number", "message", "page", "file", "line", "column"};
  const uint32_t types[efCount] = {tcString, tcInt, tcString, tcString, tcString, tcInt, tcInt};
  for (uint32_t i = 0; i < efCount; ++i) {
    error->FieldNames.push_back(names[i]);
    error->FieldTypes.push_back(types[i]);
    error->FieldDefaults.push_back(DefaultValue(types[i]));
    error->FieldIndex[names[i]] = i;
  }
  FProgram.ErrorClass = error.get();
  FProgram.Classes.push_back(std::move(error));
  FClasses["Error"] = 0;
  FDeclared["Error"] = nullptr;
}

// The order matters: class names must exist before TypeCode resolves the types of globals and
// parameters, layout queues the methods in FBodies, and main is compiled before the other bodies
// so that every global is marked declared by then.
void TCompiler::Compile(const std::vector<TStmt*>& topLevel) {
  DeclareTopLevel(topLevel);
  LayoutClasses();
  CompileMain(topLevel);
  for (auto& [function, decl] : FBodies) CompileFunction(function, decl);
}

// ---- declarations

void TCompiler::Fail(TErrorCode Code, const std::string& Message, const TNode* node, TSourcePos Pos) {
  throw EOvrError(Code, Message, Pos, node ? node->Source : 0);
}

void TCompiler::Fail(TErrorCode Code, const std::string& Message, const TNode* node) {
  Fail(Code, Message, node, node->Pos);
}

// Top-level classes, functions and globals share one namespace; the message names the earlier
// line, and its page when that declaration came from another source text.
void TCompiler::DeclareName(std::string_view Name, const TNode* node, TSourcePos Pos) {
  auto found = FDeclared.find(Name);
  if (found != FDeclared.end()) {
    std::string where = found->second ? " at " + LineText(found->second->Pos) : " as a built-in class";
    if (found->second && found->second->Source != node->Source)
      where += " of " + FProgram.Sources[found->second->Source]->Page;
    Fail(ecDuplicateName, "'" + std::string(Name) + "' is already declared" + where, node, Pos);
  }
  FDeclared[Name] = node;
}

void TCompiler::DeclareTopLevel(const std::vector<TStmt*>& topLevel) {
  // Classes are declared in a first pass so that functions and globals anywhere at the top level
  // can name any class as their type.
  for (TStmt* s : topLevel)
    if (s->Kind == skClass) DeclareClass(static_cast<TClassDecl*>(s));
  for (TStmt* s : topLevel) {
    if (s->Kind == skFunction) DeclareFunction(static_cast<TFuncDecl*>(s), nullptr);
    if (s->Kind != skDecl) continue;
    auto* decl = static_cast<TDeclStmt*>(s);
    uint32_t type = TypeCode(decl->Type, decl);
    // A declaration's items take consecutive global indexes from here; with three globals before,
    // 'int a, b' gives a index 3 and b index 4.
    FDeclIndex[decl] = static_cast<uint32_t>(FProgram.Globals.size());
    for (const TDeclarator& item : decl->Items) {
      DeclareName(item.Name, decl, item.Pos);
      // Declared starts false so that main can reject a use that precedes the declaration
      // statement.
      FGlobals[item.Name] = TGlobal{static_cast<uint32_t>(FProgram.Globals.size()), false, decl->Const};
      FProgram.Globals.push_back(TGlobalInfo{std::string(item.Name), type});
    }
  }
}

void TCompiler::DeclareClass(TClassDecl* decl) {
  DeclareName(decl->Name, decl, decl->Pos);
  auto cls = std::make_unique<TClass>();
  cls->Name = std::string(decl->Name);
  cls->Index = static_cast<uint32_t>(FProgram.Classes.size());
  FClasses[decl->Name] = cls->Index;
  FClassDecls.emplace_back(cls.get(), decl);
  FProgram.Classes.push_back(std::move(cls));
}

TFunction* TCompiler::NewFunction(const TFuncDecl* decl, TClass* owner, std::string Name) {
  auto function = std::make_unique<TFunction>();
  TFunction* f = function.get();
  f->Name = std::move(Name);
  f->Owner = owner;
  f->IsConstructor = decl->IsConstructor;
  f->IsVoid = decl->Result.Kind == tyVoid;
  f->ResultType = decl->IsConstructor ? tcClassBase + owner->Index : TypeCode(decl->Result, decl);
  f->ParamCount = decl->Params.size() + (owner ? 1 : 0);
  f->MinArgs = f->ParamCount;
  for (const TParam& param : decl->Params) {
    f->ParamNames.emplace_back(param.Name);
    if (!param.Default) continue;
    // MinArgs is fixed at the first defaulted parameter. For method f(a, b = 1, c = 2): ParamCount
    // is 4 with 'this', b is the second name so MinArgs is 1 + 1 = 2, and Defaults holds the
    // values for b and c.
    if (f->Defaults.empty()) f->MinArgs = static_cast<uint32_t>(f->ParamNames.size() - 1 + (owner ? 1 : 0));
    f->Defaults.push_back(DefaultOf(param, decl));
  }
  FDecls[f] = decl;
  f->Index = static_cast<uint32_t>(FProgram.Functions.size());
  f->Pos = TCodePos{decl->Pos.Row, decl->Pos.Col, decl->Source};
  f->Code.reserve(32);
  f->Positions.reserve(32);
  FProgram.Functions.push_back(std::move(function));
  return f;
}

void TCompiler::DeclareFunction(TFuncDecl* decl, TClass* owner) {
  // Methods are named Class.name and stay out of the top-level namespace; only free functions are
  // found by name through FFunctions.
  TFunction* f = NewFunction(decl, owner, owner ? owner->Name + "." + std::string(decl->Name) : std::string(decl->Name));
  FBodies.emplace_back(f, decl);
  if (owner) return;
  DeclareName(decl->Name, decl, decl->Pos);
  FFunctions[decl->Name] = f->Index;
}

// A parameter's default, converted to the parameter's type when the program is compiled.
TValue TCompiler::DefaultOf(const TParam& param, const TNode* node) {
  auto* literal = static_cast<const TLiteralExpr*>(param.Default);
  TValue value;
  // Only literal kinds are handled; any other kind leaves a default-constructed value for the
  // conversion below to judge.
  switch (literal->Kind) {
    case ekBool: value = MakeBool(literal->Int != 0); break;
    case ekInt: value = MakeInt(literal->Int); break;
    case ekFloat: value = MakeFloat(literal->Float); break;
    case ekChar: value = MakeChar(static_cast<uint32_t>(literal->Int)); break;
    case ekString: value = FProgram.StaticString(literal->Text); break;
    default: break;
  }
  uint32_t type = TypeCode(param.Type, node);
  // The conversion runs against a throwaway heap, so a bad default is reported when the program is
  // compiled.
  THeap scratch;
  if (!TryConvert(scratch, FProgram, type, value))
    Fail(ecMisplaced, "the default value of parameter '" + std::string(param.Name) + "': " + ConvertMessage(FProgram, type, value),
         node, literal->Pos);
  // A string made by the conversion would belong to the scratch heap, which ends with this call,
  // so it is replaced by a static string of the program.
  if (value.FType == vtString && value.FStr && !value.FStr->FStatic) value = FProgram.StaticString(StrView(value));
  return value;
}

// The names list, hash and function stand for those kinds of value unless a class takes them.
uint32_t TCompiler::TypeCode(const TTypeRef& type, const TNode* node) {
  switch (type.Kind) {
    case tyClass: {
      auto found = FClasses.find(type.ClassName);
      if (found != FClasses.end()) return tcClassBase + found->second;
      if (type.ClassName == "list") return tcList;
      if (type.ClassName == "hash") return tcHash;
      if (type.ClassName == "function") return tcFunction;
      Fail(ecUnknownType, "unknown type '" + std::string(type.ClassName) + "'", node, type.Pos);
    }
    case tyVoid: return tcVariant;
    // Relies on the codes of the plain kinds matching TTypeKind's values; tyVoid alone is
    // remapped, to tcVariant.
    default: return static_cast<uint32_t>(type.Kind);
  }
}

void TCompiler::LayoutClasses() {
  // Error starts out laid out, so chains that reach it stop there and inherit its fields and
  // IsErrorClass.
  std::vector<TClass*> done{FProgram.Classes[0].get()};  // the built-in Error class
  for (auto& [cls, decl] : FClassDecls) {
    if (decl->BaseName.empty()) continue;
    auto found = FClasses.find(decl->BaseName);
    if (found == FClasses.end())
      Fail(ecUnknownType, "unknown base class '" + std::string(decl->BaseName) + "'", decl, decl->BasePos);
    cls->Base = FProgram.Classes[found->second].get();
  }
  for (auto& [cls, decl] : FClassDecls) {
    size_t steps = 0;
    // The step count catches a cycle that does not pass through cls: with A extends B, B extends C
    // and C extends B, the walk from A never meets A but exceeds the class count.
    for (const TClass* c = cls->Base; c; c = c->Base)
      if (c == cls || ++steps > FProgram.Classes.size())
        Fail(ecUnknownType, "class '" + cls->Name + "' extends itself", decl, decl->BasePos);
  }
  for (auto& entry : FClassDecls) LayoutClass(entry.first, done);
}

// Lays out a class after its bases: the base's fields come first, methods are inherited and
// may be replaced, and a class without a constructor uses its base's.
void TCompiler::LayoutClass(TClass* leaf, std::vector<TClass*>& done) {
  std::vector<TClass*> chain;
  // Collects the leaf and its ancestors not yet laid out, then handles them root first, so each
  // base is complete before a derived class copies it.
  for (TClass* c = leaf; c && std::find(done.begin(), done.end(), c) == done.end(); c = const_cast<TClass*>(c->Base))
    chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TClass* cls = *it;
    TClassDecl* decl = nullptr;
    // Every class in the chain is a script class, since Error is in done from the start, so a
    // declaration is found.
    for (auto& entry : FClassDecls)
      if (entry.first == cls) decl = entry.second;
    if (const TClass* base = cls->Base) {
      // Copying first keeps inherited fields at their base indexes: base fields x and y stay 0 and
      // 1, and a new field z gets 2.
      cls->FieldNames = base->FieldNames;
      cls->FieldTypes = base->FieldTypes;
      cls->FieldDefaults = base->FieldDefaults;
      cls->FieldIndex = base->FieldIndex;
      cls->Methods = base->Methods;
      cls->Constructor = base->Constructor;
      cls->IsErrorClass = base->IsErrorClass;
    }
    for (const TFieldDecl& field : decl->Fields) {
      std::string name(field.Name);
      if (cls->FieldIndex.count(name)) Fail(ecDuplicateName, "field '" + name + "' is already declared", decl, field.Pos);
      uint32_t type = TypeCode(field.Type, decl);
      cls->FieldIndex[name] = static_cast<uint32_t>(cls->FieldNames.size());
      cls->FieldNames.push_back(name);
      cls->FieldTypes.push_back(type);
      cls->FieldDefaults.push_back(DefaultValue(type));
    }
    std::vector<std::string_view> own;
    for (TFuncDecl* method : decl->Methods) {
      std::string name(method->Name);
      bool twice = std::find(own.begin(), own.end(), method->Name) != own.end();
      // A method may replace an inherited one, since it overwrites its entry in Methods, but may
      // not reuse a field name, inherited ones included; the constructor is exempt from the field
      // check.
      if (twice || (!method->IsConstructor && cls->FieldIndex.count(name)))
        Fail(ecDuplicateName, "member '" + name + "' is already declared", method);
      own.push_back(method->Name);
      DeclareFunction(method, cls);
      const TFunction* f = FBodies.back().first;
      if (method->IsConstructor)
        cls->Constructor = f;
      else
        cls->Methods[name] = f;
    }
    done.push_back(cls);
  }
}

void TCompiler::CompileMain(const std::vector<TStmt*>& topLevel) {
  TFuncState state;
  state.F = FProgram.Functions[0].get();
  state.IsMain = true;
  FFs = &state;
  for (const TStmt* s : topLevel)
    if (s->Kind != skFunction && s->Kind != skClass) CompileStatement(s);
  TNode end;
  end.Pos = TSourcePos{0, 0};
  // With no statements, the final return is placed at row 0, column 0.
  FinishFunction(topLevel.empty() ? &end : topLevel.back());
  FFs = nullptr;
}

// A function inside another one (Enclosing) sees the variables in scope where it stands.
void TCompiler::CompileFunction(TFunction* f, const TFuncDecl* decl, TFuncState* enclosing) {
  // FFs is saved and restored, so a function compiled in the middle of another leaves the outer
  // state intact.
  TFuncState* outer = FFs;
  TFuncState state;
  state.F = f;
  state.Decl = decl;
  state.Enclosing = enclosing;
  FFs = &state;
  if (f->Owner) DeclareLocal("this", tcClassBase + f->Owner->Index, true, decl, decl->Pos);  // slot 0
  std::vector<std::pair<uint32_t, uint32_t>> typed;
  for (const TParam& param : decl->Params) {
    uint32_t type = TypeCode(param.Type, decl);
    uint32_t slot = DeclareLocal(param.Name, type, false, decl, param.Pos);
    if (type != tcVariant) typed.emplace_back(slot, type);
  }
  // Conversions of typed parameters come first in the code, before Prologue is recorded; variant
  // parameters need none.
  for (auto [slot, type] : typed) Emit2(opConvParam, static_cast<int32_t>(slot), type, decl);
  f->Prologue = static_cast<uint32_t>(f->Code.size());
  for (const TStmt* s : decl->Body->Body) CompileStatement(s);
  FinishFunction(decl->Body);
  // Upvalues are known only after the body is compiled, since resolving names in it adds them.
  for (const TUpvalRef& upval : state.Upvals) f->Upvals.push_back(upval.Desc);
  FFs = outer;
}

// A function declared in a block or written as a value is compiled where it stands and pushes
// its function value: a closure when it captures variables, else the function's one value.
void TCompiler::CompileClosure(TFunction* f, const TFuncDecl* decl) {
  CompileFunction(f, decl, FFs);
  // Whether a closure is needed is known only once the body has been compiled.
  if (f->Upvals.empty())
    Emit(opConst, static_cast<int32_t>(Constant(FProgram.StaticFunction(f))), decl);
  else
    Emit(opClosure, static_cast<int32_t>(f->Index), decl);
}

// A function declared in a block is a constant local, declared before its body so that the
// body can call it; calls by its name are checked when compiling.
void TCompiler::CompileNestedFunction(const TFuncDecl* decl) {
  TFunction* f = NewFunction(decl, nullptr, std::string(decl->Name));
  // Declared before the body is compiled, so the body resolves its own name, as an upvalue, and
  // can recurse; Known lets calls by that name be checked.
  uint32_t slot = DeclareLocal(decl->Name, tcFunction, true, decl, decl->Pos);
  FFs->Locals.back().Known = f;
  CompileClosure(f, decl);
  // The function value pushed by CompileClosure is stored into the slot once the body is compiled.
  Emit(opStoreL, static_cast<int32_t>(slot), decl);
}

// Falling off the end returns nil, 'this' from a constructor, or the default of a typed result.
void TCompiler::FinishFunction(const TNode* end) {
  TFunction* f = FFs->F;
  if (f->IsConstructor) {
    Emit(opLoadL, 0, end);
    Emit(opRet, 0, end);
  } else if (f->IsVoid || f->ResultType == tcVariant || FFs->IsMain) {
    Emit(opRetNil, 0, end);
  } else {
    Emit(opConst, static_cast<int32_t>(Constant(DefaultValue(f->ResultType))), end);
    Emit(opRet, 0, end);
  }
}

// ---- scopes and emission

void TCompiler::EndScope() {
  // Captured locals of the closing scope are closed before their slots are released; NextSlot
  // drops to the lowest slot popped, so later declarations reuse those slots.
  TNode at = LastPlace();
  EmitClose(FFs->Depth - 1, &at);
  auto& locals = FFs->Locals;
  while (!locals.empty() && locals.back().Depth == FFs->Depth) {
    FFs->NextSlot = locals.back().Slot;
    locals.pop_back();
  }
  --FFs->Depth;
}

uint32_t TCompiler::DeclareLocal(std::string_view Name, uint32_t type, bool isConst, const TNode* node, TSourcePos Pos) {
  // Only the current scope is searched, so shadowing an outer name is allowed, and unnamed
  // temporaries never clash.
  for (auto it = FFs->Locals.rbegin(); it != FFs->Locals.rend() && it->Depth == FFs->Depth; ++it)
    if (!Name.empty() && it->Name == Name)
      Fail(ecDuplicateName, "'" + std::string(Name) + "' is already declared in this scope", node, Pos);
  if (FFs->NextSlot >= MaxSlots) Fail(ecSizeLimit, "too many local variables in '" + FFs->F->Name + "'", node, Pos);
  uint32_t slot = FFs->NextSlot++;
  FFs->Locals.push_back(TLocal{Name, slot, type, FFs->Depth, isConst});
  // FrameSize keeps the highest slot count reached, since slots are reused after scopes end.
  FFs->F->FrameSize = std::max(FFs->F->FrameSize, FFs->NextSlot);
  return slot;
}

uint32_t TCompiler::AllocTemp() {
  TNode none;
  return DeclareLocal({}, tcVariant, false, &none, TSourcePos{});
}

// Where the code just emitted came from, for instructions that no node stands for.
TNode TCompiler::LastPlace() const {
  TNode at;
  const auto& positions = FFs->F->Positions;
  if (!positions.empty()) {
    at.Source = static_cast<uint16_t>(positions.back().Source);
    at.Pos = TSourcePos{positions.back().Row, positions.back().Col};
  }
  return at;
}

// Closes the captured locals of the scopes deeper than aboveDepth, which the code is leaving.
void TCompiler::EmitClose(int aboveDepth, const TNode* node) {
  // Captures counts this function's locals that inner functions have captured; with none, nothing
  // needs closing.
  if (FFs->Captures == 0) return;
  uint32_t lowest = UINT32_MAX;
  for (const TLocal& local : FFs->Locals)
    if (local.Depth > aboveDepth && local.Captured) lowest = std::min(lowest, local.Slot);
  // A single opClose names the lowest captured slot among those scopes.
  if (lowest != UINT32_MAX) Emit(opClose, static_cast<int32_t>(lowest), node);
}

// A local of this function, or one of an enclosing function, which this one then captures.
bool TCompiler::FindVariable(std::string_view Name, TResolved& found) {
  // Searching from the back finds the innermost declaration, so a nearer one shadows an outer one.
  for (auto it = FFs->Locals.rbegin(); it != FFs->Locals.rend(); ++it)
    if (it->Name == Name) {
      found = TResolved{nkLocal, it->Slot, it->Type, it->Const, it->Known};
      return true;
    }
  int up = ResolveUpval(*FFs, Name);
  if (up < 0) return false;
  const TUpvalRef& ref = FFs->Upvals[up];
  found = TResolved{nkUpval, static_cast<uint32_t>(up), ref.Type, ref.Const, ref.Known};
  return true;
}

// The index of the cell through which fs reaches Name in an enclosing function, or -1: each
// function between the variable's and fs passes the cell on.
int TCompiler::ResolveUpval(TFuncState& fs, std::string_view Name) {
  // A function compiled without an enclosing state captures nothing. Example: x is local slot 2 of
  // f, g is inside f and h inside g. Resolving x in h recurses into g, which finds x in f and adds
  // {true, 2} as its upvalue 0; h then adds {false, 0}, reaching x through g's cell.
  if (!fs.Enclosing) return -1;
  for (size_t i = 0; i < fs.Upvals.size(); ++i)
    if (fs.Upvals[i].Name == Name) return static_cast<int>(i);
  TFuncState& outer = *fs.Enclosing;
  TUpvalRef ref{};
  auto local = std::find_if(outer.Locals.rbegin(), outer.Locals.rend(), [&](const TLocal& l) { return l.Name == Name; });
  if (local != outer.Locals.rend()) {
    if (!local->Captured) ++outer.Captures;
    local->Captured = true;
    ref = TUpvalRef{Name, TUpvalDesc{true, local->Slot}, local->Type, local->Const, local->Known};
  } else {
    int up = ResolveUpval(outer, Name);
    if (up < 0) return -1;
    const TUpvalRef& from = outer.Upvals[up];
    ref = TUpvalRef{Name, TUpvalDesc{false, static_cast<uint32_t>(up)}, from.Type, from.Const, from.Known};
  }
  fs.Upvals.push_back(ref);
  return static_cast<int>(fs.Upvals.size() - 1);
}

TCompiler::TResolved TCompiler::Resolve(std::string_view Name, const TNode* node) {
  TResolved variable;
  // Lookup order: locals and upvalues, globals, top-level functions, classes, then built-ins.
  if (FindVariable(Name, variable)) return variable;
  auto global = FGlobals.find(Name);
  if (global != FGlobals.end()) {
    // Only main checks this; other functions are compiled after main, when every global is marked
    // declared.
    if (FFs->IsMain && !global->second.Declared)
      Fail(ecUnknownName, "'" + std::string(Name) + "' is used before its declaration", node);
    uint32_t index = global->second.Index;
    return TResolved{nkGlobal, index, FProgram.Globals[index].Type, global->second.Const};
  }
  if (auto f = FFunctions.find(Name); f != FFunctions.end()) return TResolved{nkFunction, f->second};
  if (auto c = FClasses.find(Name); c != FClasses.end()) return TResolved{nkClass, c->second};
  if (FindBuiltin({}, Name)) return TResolved{nkBuiltin, 0};
  Fail(ecUnknownName, "unknown name '" + std::string(Name) + "'", node);
}

size_t TCompiler::Emit(TOpcode op, int32_t a, const TNode* node) {
  return EmitWithEffect(op, a, OpcodeEffects[op], node);
}

size_t TCompiler::Emit2(TOpcode op, int32_t a, uint32_t b, const TNode* node) {
  return Emit2WithEffect(op, a, b, OpcodeEffects[op], node);
}

size_t TCompiler::EmitWithEffect(TOpcode op, int32_t a, int effect, const TNode* node) {
  TFunction* f = FFs->F;
  // The operand must lie in [-MaxOperand-1, MaxOperand]. Each word gets a Positions entry so both
  // vectors stay the same length; OpcodeEffects moves the modelled stack depth, whose peak becomes
  // MaxStack.
  if (f->Code.size() >= MaxCodeWords || a > MaxOperand || a < -MaxOperand - 1)
    Fail(ecSizeLimit, "function '" + f->Name + "' is too large", node);
  f->Code.push_back(Encode(op, a));
  f->Positions.push_back(TCodePos{node->Pos.Row, node->Pos.Col, node->Source});
  FFs->Stack += effect;
  if (FFs->Stack > static_cast<int>(f->MaxStack)) f->MaxStack = static_cast<uint32_t>(FFs->Stack);
  return f->Code.size() - 1;
}

size_t TCompiler::Emit2WithEffect(TOpcode op, int32_t a, uint32_t b, int effect, const TNode* node) {
  size_t at = EmitWithEffect(op, a, effect, node);
  FFs->F->Code.push_back(b);
  FFs->F->Positions.push_back(FFs->F->Positions.back());
  return at;
}

size_t TCompiler::Emit3(TOpcode op, int32_t a, uint32_t b, uint32_t c, const TNode* node) {
  size_t at = Emit2(op, a, b, node);
  FFs->F->Code.push_back(c);
  FFs->F->Positions.push_back(FFs->F->Positions.back());
  return at;
}

// Offsets count from the end of the jumping instruction; an opIterNext keeps its exit in b.
void TCompiler::PatchTo(const TJumpList& jumps, size_t target) {
  auto& code = FFs->F->Code;
  for (size_t i = 0; i < jumps.size(); ++i) {
    size_t at = jumps[i];
    TOpcode op = OpOf(code[at]);
    // For example, a one-word opJmp at 10 patched to 20 gets offset 20 - 11 = 9; an earlier target
    // gives a negative offset.
    int32_t offset = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(at + OpcodeWidths[op]));
    // opIterNext's a holds the sequence slot, so its exit offset goes in word b.
    if (op == opIterNext)
      code[at + 1] = static_cast<uint32_t>(offset);
    else
      code[at] = Encode(op, offset);
  }
}

void TCompiler::EmitLoop(size_t target, const TNode* node) {
  // Here() + 1 is the end of the one-word opLoop; from 12 back to 5 the offset is 5 - 13 = -8.
  Emit(opLoop, static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(Here() + 1)), node);
}

uint32_t TCompiler::Constant(const TValue& Value) {
  FProgram.Constants.push_back(Value);
  return static_cast<uint32_t>(FProgram.Constants.size() - 1);
}

uint32_t TCompiler::StringConstant(std::string_view Text) {
  auto found = FStrings.find(Text);
  if (found != FStrings.end()) return found->second;
  uint32_t index = Constant(FProgram.StaticString(Text));
  FStrings.emplace(Text, index);
  return index;
}

uint32_t TCompiler::IntConstant(int64_t Value) {
  auto found = FInts.find(Value);
  if (found != FInts.end()) return found->second;
  uint32_t index = Constant(MakeInt(Value));
  FInts.emplace(Value, index);
  return index;
}

uint32_t TCompiler::Cache(std::string_view Name) {
  // Each call makes a new cache, one per use site, naming the member through a shared string
  // constant.
  TMemberCache cache;
  cache.Name = StringConstant(Name);
  FFs->F->Caches.push_back(cache);
  return static_cast<uint32_t>(FFs->F->Caches.size() - 1);
}

// ---- statements

void TCompiler::CompileStatement(const TStmt* S) {
  switch (S->Kind) {
    case skExpr: CompileEffect(static_cast<const TExprStmt*>(S)->Value); break;
    case skDecl: CompileDecl(static_cast<const TDeclStmt*>(S)); break;
    case skBlock: CompileBlock(static_cast<const TBlockStmt*>(S)); break;
    case skIf: CompileIf(static_cast<const TIfStmt*>(S)); break;
    case skFor: CompileFor(static_cast<const TLoopStmt*>(S)); break;
    case skForIn: CompileForIn(static_cast<const TLoopStmt*>(S)); break;
    case skWhile: CompileWhile(static_cast<const TLoopStmt*>(S)); break;
    case skDo: CompileDo(static_cast<const TLoopStmt*>(S)); break;
    case skSwitch: CompileSwitch(static_cast<const TSwitchStmt*>(S)); break;
    case skBreak: case skContinue: CompileJump(static_cast<const TExprStmt*>(S)); break;
    case skReturn: CompileReturn(static_cast<const TExprStmt*>(S)); break;
    case skTry: CompileTry(static_cast<const TTryStmt*>(S)); break;
    case skThrow:
      CompileExpr(static_cast<const TExprStmt*>(S)->Value);
      Emit(opThrow, 0, S);
      break;
    case skEcho:
      Emit(opEcho, static_cast<int32_t>(StringConstant(static_cast<const TEchoStmt*>(S)->Text)), S);
      break;
    case skEmpty: break;
    case skFunction: CompileNestedFunction(static_cast<const TFuncDecl*>(S)); break;
    case skClass: Fail(ecMisplaced, "classes are declared at the top level", S);
  }
}

void TCompiler::CompileBlock(const TBlockStmt* Block) {
  BeginScope();
  for (const TStmt* s : Block->Body) CompileStatement(s);
  EndScope();
}

// A declaration at the top level outside any block sets a global; elsewhere it makes a local.
// A variable without a value starts with its type's default.
void TCompiler::CompileDecl(const TDeclStmt* decl) {
  // In main, a declaration inside a block makes a local, not a global.
  bool global = FFs->IsMain && FFs->Depth == 0;
  uint32_t type = TypeCode(decl->Type, decl);
  for (uint32_t i = 0; i < decl->Items.size(); ++i) {
    const TDeclarator& item = decl->Items[i];
    TNode at = *decl;
    at.Pos = item.Pos;
    // The value is converted from the type CompileExpr reports to the declared one; it is compiled
    // before DeclareLocal below, so the variable's own name in it refers to an outer variable.
    if (item.Init)
      ConvertTop(type, CompileExpr(item.Init), &at);
    else
      Emit(opConst, static_cast<int32_t>(Constant(DefaultValue(type))), &at);
    if (global) {
      uint32_t index = FDeclIndex.at(decl) + i;
      FGlobals.at(item.Name).Declared = true;
      Emit(opStoreG, static_cast<int32_t>(index), &at);
    } else {
      Emit(opStoreL, static_cast<int32_t>(DeclareLocal(item.Name, type, decl->Const, decl, item.Pos)), &at);
    }
  }
}

void TCompiler::CompileIf(const TIfStmt* S) {
  TJumpList toEnd;
  for (uint32_t i = 0; i < S->Arms.size(); ++i) {
    TJumpList toNext;
    CompileCondJump(S->Arms[i].Cond, false, toNext);
    CompileStatement(S->Arms[i].Body);
    // The last arm needs no jump when there is no else: with two arms and no else, only the first
    // jumps to the end.
    if (i + 1 < S->Arms.size() || S->Else) toEnd.push_back(Emit(opJmp, 0, S));
    PatchTo(toNext, Here());
  }
  if (S->Else) CompileStatement(S->Else);
  PatchTo(toEnd, Here());
}

void TCompiler::EnterLoop(bool isSwitch) {
  // The try count and scope depth at entry tell break and continue how many try blocks to leave
  // and which scopes to close.
  FFs->Loops.push_back(TLoopCtx{isSwitch, FFs->Tries.size(), FFs->Depth, {}, {}});
}

void TCompiler::LeaveLoop(size_t breakTarget, size_t continueTarget) {
  PatchTo(FFs->Loops.back().Breaks, breakTarget);
  PatchTo(FFs->Loops.back().Continues, continueTarget);
  FFs->Loops.pop_back();
}

// for: the condition is tested at the bottom, so one jump per round.
void TCompiler::CompileFor(const TLoopStmt* S) {
  BeginScope();
  if (S->Init) CompileStatement(S->Init);
  // When CompileCountedFor compiles the loop itself, only the scope remains to close.
  if (CompileCountedFor(S)) {
    EndScope();
    return;
  }
  // Layout: a jump to the condition, body, step, then the condition jumping back to the body while
  // true; continue goes to the step and break past the condition.
  TJumpList toCond{Emit(opJmp, 0, S)};
  size_t body = Here();
  EnterLoop(false);
  CompileStatement(S->Body);
  size_t next = Here();
  if (S->Step) CompileEffect(S->Step);
  PatchTo(toCond, Here());
  if (S->Cond) {
    TJumpList back;
    CompileCondJump(S->Cond, true, back);
    PatchTo(back, body);
  } else {
    EmitLoop(body, S);
  }
  LeaveLoop(Here(), next);
  EndScope();
}

// for-in keeps the sequence, the position and the next key's order in three hidden slots.
void TCompiler::CompileForIn(const TLoopStmt* S) {
  BeginScope();
  // The three temps are allocated before the loop variable, so they sit below it; pos and order
  // both start at 0.
  uint32_t seq = AllocTemp();
  uint32_t pos = AllocTemp();
  uint32_t order = AllocTemp();
  CompileExpr(S->Cond);
  Emit(opStoreL, static_cast<int32_t>(seq), S);
  Emit(opInt, 0, S);
  Emit(opStoreL, static_cast<int32_t>(pos), S);
  Emit(opInt, 0, S);
  Emit(opStoreL, static_cast<int32_t>(order), S);
  uint32_t type = TypeCode(S->VarType, S);
  uint32_t var = DeclareLocal(S->VarName, type, false, S, S->VarPos);
  size_t next = Here();
  // The exit offset, patched below, goes into word b; the item left on the stack is converted from
  // variant to the loop variable's type.
  TJumpList exit{Emit2(opIterNext, static_cast<int32_t>(seq), 0, S)};
  ConvertTop(type, tcVariant, S);
  Emit(opStoreL, static_cast<int32_t>(var), S);
  EnterLoop(false);
  CompileStatement(S->Body);
  size_t cont = Here();
  EmitClose(FFs->Depth - 1, S);  // the loop variable is a new one on every pass
  // continue lands on the close, so every pass ends through the same close.
  EmitLoop(next, S);
  PatchTo(exit, Here());
  FFs->Stack -= 1;  // the exit path leaves no item
  LeaveLoop(Here(), cont);
  EndScope();
}

void TCompiler::CompileWhile(const TLoopStmt* S) {
  // The condition sits after the body and is reached by one jump on entry; continue goes to the
  // condition.
  TJumpList toCond{Emit(opJmp, 0, S)};
  size_t body = Here();
  EnterLoop(false);
  CompileStatement(S->Body);
  size_t cond = Here();
  PatchTo(toCond, cond);
  TJumpList back;
  CompileCondJump(S->Cond, true, back);
  PatchTo(back, body);
  LeaveLoop(Here(), cond);
}

void TCompiler::CompileDo(const TLoopStmt* S) {
  // The body runs before the first test; continue goes to the condition.
  size_t body = Here();
  EnterLoop(false);
  CompileStatement(S->Body);
  size_t cond = Here();
  TJumpList back;
  CompileCondJump(S->Cond, true, back);
  PatchTo(back, body);
  LeaveLoop(Here(), cond);
}

// switch: the value is kept in a hidden slot and compared with each case in order; bodies
// follow one another, so a case without break runs on into the next.
void TCompiler::CompileSwitch(const TSwitchStmt* S) {
  BeginScope();
  CompileExpr(S->Value);
  uint32_t value = AllocTemp();
  Emit(opStoreL, static_cast<int32_t>(value), S);
  std::vector<TJumpList> toCase(S->Cases.size());
  int defaultCase = -1;
  for (uint32_t i = 0; i < S->Cases.size(); ++i) {
    const TCaseClause& clause = S->Cases[i];
    if (!clause.Value) {
      defaultCase = static_cast<int>(i);
      continue;
    }
    // All case values are tested before any body runs, reloading the hidden slot for each
    // comparison; with no match control goes to default, or past the end when there is none.
    Emit(opLoadL, static_cast<int32_t>(value), clause.Value);
    CompileExpr(clause.Value);
    toCase[i].push_back(Emit(opJtEq, 0, clause.Value));
  }
  TJumpList toDefault{Emit(opJmp, 0, S)};
  EnterLoop(true);
  for (uint32_t i = 0; i < S->Cases.size(); ++i) {
    // The default body is entered at its own place among the cases, so the case before it falls
    // into it.
    if (static_cast<int>(i) == defaultCase) PatchTo(toDefault, Here());
    PatchTo(toCase[i], Here());
    for (const TStmt* s : S->Cases[i].Body) CompileStatement(s);
  }
  if (defaultCase < 0) PatchTo(toDefault, Here());
  LeaveLoop(Here(), Here());
  EndScope();
}

// Leaving try blocks by break, continue or return: each one left drops its handler and runs
// its finally block on the way out.
void TCompiler::LeaveTries(size_t depth) {
  // Try blocks are popped while their finally code is compiled, so a break or return inside a
  // finally does not copy that finally again; the list is restored afterwards because the code
  // that follows is still inside them. FFinallyWords adds up over the whole program.
  std::vector<TTryCtx> saved = FFs->Tries;
  while (FFs->Tries.size() > depth) {
    TTryCtx ctx = FFs->Tries.back();
    FFs->Tries.pop_back();
    TNode at = LastPlace();
    Emit(opEndTry, 0, &at);
    if (!ctx.Finally) continue;
    size_t before = Here();
    CompileBlock(ctx.Finally);
    FFinallyWords += Here() - before;
    if (FFinallyWords > MaxFinallyCopyWords)
      Fail(ecSizeLimit, "finally blocks are nested too deeply to copy for every way out", ctx.Finally);
  }
  FFs->Tries = saved;
}

void TCompiler::CompileJump(const TExprStmt* S) {
  bool isBreak = S->Kind == skBreak;
  auto& loops = FFs->Loops;
  auto it = loops.rbegin();
  while (it != loops.rend() && !isBreak && it->IsSwitch) ++it;
  if (it == loops.rend())
    Fail(ecMisplaced, isBreak ? "'break' outside a loop or switch" : "'continue' outside a loop", S);
  size_t index = static_cast<size_t>(loops.rend() - it - 1);
  // Order: leave the try blocks opened inside the loop, close captured locals of the scopes inside
  // it, then jump; LeaveLoop patches the jump's offset.
  LeaveTries(loops[index].TryDepth);
  EmitClose(loops[index].Depth, S);
  size_t jump = Emit(opJmp, 0, S);
  (isBreak ? loops[index].Breaks : loops[index].Continues).push_back(jump);
}

void TCompiler::CompileReturn(const TExprStmt* S) {
  const TFunction* f = FFs->F;
  bool finallyAhead = std::any_of(FFs->Tries.begin(), FFs->Tries.end(), [](const TTryCtx& t) { return t.Finally; });
  // Bare returns and every constructor return. A constructor gives back 'this' from slot 0; a
  // typed function must return a value, except main.
  if (f->IsConstructor || !S->Value) {
    if (f->IsConstructor && S->Value) Fail(ecMisplaced, "a constructor returns no value", S->Value);
    if (!f->IsConstructor && !f->IsVoid && f->ResultType != tcVariant && !FFs->IsMain)
      Fail(ecMisplaced, "function '" + f->Name + "' must return a value of type " + TypeCodeName(FProgram, f->ResultType), S);
    LeaveTries(0);
    if (f->IsConstructor) {
      Emit(opLoadL, 0, S);
      Emit(opRet, 0, S);
    } else {
      Emit(opRetNil, 0, S);
    }
    return;
  }
  if (f->IsVoid) Fail(ecMisplaced, "void function '" + f->Name + "' cannot return a value", S->Value);
  ConvertTop(f->ResultType, CompileExpr(S->Value), S);
  if (finallyAhead) {
    // The value is parked in a hidden slot while the finally copies run, then reloaded for opRet.
    uint32_t temp = AllocTemp();
    Emit(opStoreL, static_cast<int32_t>(temp), S);
    LeaveTries(0);
    Emit(opLoadL, static_cast<int32_t>(temp), S);
  } else {
    LeaveTries(0);
  }
  Emit(opRet, 0, S);
}

// try: the handler receives the thrown value on the stack. With a finally block, the catch
// block runs under a second handler so that the finally block also runs when it throws.
// A caught error closes what the block it left had captured.
void TCompiler::CompileTry(const TTryStmt* S) {
  // Layout: opTry with its offset patched to the handler, body, opEndTry, finally, jump to end;
  // then the handler path, which stores the thrown value and runs the catch block, or runs finally
  // and rethrows.
  uint32_t bodySlots = FFs->NextSlot;
  int bodyCaptures = FFs->Captures;
  size_t tryAt = Emit(opTry, 0, S);
  FFs->Tries.push_back(TTryCtx{S->Finally});
  CompileBlock(S->Body);
  FFs->Tries.pop_back();
  Emit(opEndTry, 0, S);
  if (S->Finally) CompileBlock(S->Finally);
  TJumpList toEnd{Emit(opJmp, 0, S)};
  PatchTo({tryAt}, Here());
  // The handler path starts with the thrown value, which the straight-line stack count does not
  // include.
  FFs->Stack += 1;
  FFs->F->MaxStack = std::max<uint32_t>(FFs->F->MaxStack, static_cast<uint32_t>(FFs->Stack));
  // A changed Captures count means the body captured some local; the close starts at bodySlots,
  // the first slot the body could have used.
  if (FFs->Captures != bodyCaptures) Emit(opClose, static_cast<int32_t>(bodySlots), S);
  BeginScope();
  if (!S->Catch) {
    CompileFinallyPath(S, AllocTemp());
  } else {
    uint32_t catchSlots = FFs->NextSlot;
    int catchCaptures = FFs->Captures;
    uint32_t var = DeclareLocal(S->CatchName, tcVariant, false, S, S->CatchPos);
    Emit(opStoreL, static_cast<int32_t>(var), S);
    // With a finally, a second handler guards the catch block; innerTry stays 0 and unused
    // otherwise.
    size_t innerTry = S->Finally ? Emit(opTry, 0, S) : 0;
    if (S->Finally) FFs->Tries.push_back(TTryCtx{S->Finally});
    CompileBlock(S->Catch);
    if (S->Finally) {
      FFs->Tries.pop_back();
      Emit(opEndTry, 0, S);
      CompileBlock(S->Finally);
      toEnd.push_back(Emit(opJmp, 0, S));
      PatchTo({innerTry}, Here());
      FFs->Stack += 1;
      if (FFs->Captures != catchCaptures) Emit(opClose, static_cast<int32_t>(catchSlots), S);
      CompileFinallyPath(S, AllocTemp());
    }
  }
  EndScope();
  PatchTo(toEnd, Here());
}

// The thrown value waits in a hidden slot while the finally block runs, then goes on up.
void TCompiler::CompileFinallyPath(const TTryStmt* S, uint32_t temp) {
  Emit(opStoreL, static_cast<int32_t>(temp), S);
  CompileBlock(S->Finally);
  Emit(opLoadL, static_cast<int32_t>(temp), S);
  Emit(opRethrow, 0, S);
}

}  // namespace Ovrel
