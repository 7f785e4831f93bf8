#include "OvrLibSys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "OvrHtml.h"
#include "OvrLibBuiltins.h"
#include "OvrLibCall.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

std::string JoinArgs(TValue* Args, int Argc) {
  std::string text;
  for (int i = 0; i < Argc; ++i) AppendText(text, Args[i]);
  return text;
}

TValue SysPrint(TVm& Vm, TValue* Args, int Argc) {
  Vm.Io().Write(JoinArgs(Args, Argc));
  return TValue();
}

TValue SysPrintln(TVm& Vm, TValue* Args, int Argc) {
  std::string text = JoinArgs(Args, Argc);
  text += '\n';
  Vm.Io().Write(text);
  return TValue();
}

// The host answers a line with its line end, so an empty answer is the end of the input.
TValue SysReadln(TVm& Vm, TValue*, int) {
  std::string line;
  if (!Vm.Io().ReadLine(line)) return TValue();
  return Vm.Heap().NewString(line);
}

TValue SysArgs(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "args", false);
  std::vector<TValue> arguments;
  for (const std::string& argument : Vm.Io().ReadArguments()) arguments.push_back(call.String(argument));
  return call.NewList(std::move(arguments));
}

TValue SysExit(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "exit", false);
  int64_t code = call.Has(0) ? call.Int(0, "code") : 0;
  Vm.Io().NotifyExit(static_cast<int32_t>(code));
  throw TScriptExit{static_cast<int32_t>(code)};
}

TValue SysBuiltins(TVm& Vm, TValue*, int) {
  TValue value;
  value.FType = vtObject;
  value.FObj = Vm.Heap().NewObject(BuiltinListClass(), 0);
  return value;
}

TValue SysTypeOf(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "typeOf", false);
  return call.String(TypeNameOf(call.Arg(0)));
}

TValue SysScriptToHtml(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "scriptToHTML", false);
  std::string_view text = call.Str(0, "text");
  int64_t mode = call.Int(1, "mode");
  if (mode != 0 && mode != 1) call.Fail(ecValue, "mode " + std::to_string(mode) + " is neither 0 (script) nor 1 (server page)");
  return call.String(ScriptToHtml(text, mode == 1));
}

// ---- files: paths are taken as the bytes they are, relative to the current directory

std::string PathOf(const TCall& Call) {
  std::string_view path = Call.Str(0, "path");
  if (path.empty()) Call.Fail(ecFile, "the path is empty");
  if (path.find('\0') != std::string_view::npos) Call.Fail(ecFile, "the path \"" + Printable(path) + "\" holds a zero byte");
  return std::string(path);
}

[[noreturn]] void FileFailure(const TCall& Call, const char* What, const std::string& Path, int Error) {
  Call.Fail(ecFile, std::string("cannot ") + What + " \"" + Printable(Path, 200) + "\": " + std::strerror(Error));
}

class TFileHandle {
public:
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }
  // Closes now; answers the error of the close, 0 when it succeeded.
  int Close() {
    int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
  }

private:
  int FFd;
};

// Writes all of Text; answers 0 or the error.
int WriteAll(int Fd, std::string_view Text) {
  while (!Text.empty()) {
    ssize_t n = ::write(Fd, Text.data(), Text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    Text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

TValue SysReadFile(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "readFile", false);
  std::string path = PathOf(call);
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Fd() < 0) FileFailure(call, "open", path, errno);
  struct stat info {};
  if (::fstat(file.Fd(), &info) == 0 && S_ISDIR(info.st_mode)) FileFailure(call, "read", path, EISDIR);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.Fd(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FileFailure(call, "read", path, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    call.CheckLength(text.size());
  }
  return call.String(text);
}

// A link is written through: the file it names is replaced.
std::string WriteTarget(const std::string& Path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(Path, ec)) return Path;
  std::filesystem::path target = std::filesystem::weakly_canonical(Path, ec);
  return ec ? Path : target.string();
}

// A new file beside Target, made with the user's default permissions; Name receives its path.
int OpenBeside(const std::string& Target, std::string& Name) {
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = Target + "." + std::to_string(::getpid()) + "." + std::to_string(stamp + attempt) + ".tmp";
    int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The text goes into a new file beside the old one, which then takes the old one's place, so a
// write that fails never leaves a half-written file behind.
TValue SysWriteFile(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "writeFile", false);
  std::string path = PathOf(call);
  std::string_view text = call.Str(1, "text");
  std::string target = WriteTarget(path);
  struct stat old {};
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) FileFailure(call, "write", path, EISDIR);
  std::string temporary;
  TFileHandle file(OpenBeside(target, temporary));
  if (file.Fd() < 0) FileFailure(call, "write", path, errno);
  int error = WriteAll(file.Fd(), text);
  if (!error && existed && ::fchmod(file.Fd(), old.st_mode & 07777) != 0) error = errno;
  if (!error) error = file.Close();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    FileFailure(call, "write", path, error);
  }
  return TValue();
}

TValue SysAppendFile(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "appendFile", false);
  std::string path = PathOf(call);
  std::string_view text = call.Str(1, "text");
  TFileHandle file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (file.Fd() < 0) FileFailure(call, "open", path, errno);
  int error = WriteAll(file.Fd(), text);
  if (!error) error = file.Close();
  if (error) FileFailure(call, "append to", path, error);
  return TValue();
}

TValue SysRemoveFile(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "removeFile", false);
  std::string path = PathOf(call);
  if (::unlink(path.c_str()) != 0) FileFailure(call, "remove", path, errno);
  return TValue();
}

TValue SysFileExists(TVm& Vm, TValue* Args, int Argc) {
  TCall call(Vm, Args, Argc, "fileExists", false);
  std::string_view path = call.Str(0, "path");
  struct stat info {};
  bool plain = path.find('\0') == std::string_view::npos;
  return MakeBool(plain && ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode));
}

const TBuiltinMember Members[] = {
    {"print", "void print(variant... values)", "依次输出各个值的文本，不换行", SysPrint, 0, -1},
    {"println", "void println(variant... values)", "依次输出各个值的文本，然后换行", SysPrintln, 0, -1},
    {"readln", "string readln()", "从宿主读入一行文本（不含行结束符）；输入结束时返回 nil", SysReadln, 0, 0},
    {"args", "list args()", "运行脚本的命令行参数：字符串列表", SysArgs, 0, 0},
    {"exit", "void exit([int code])", "立即结束脚本运行，并给出退出码（默认 0）", SysExit, 0, 1},
    {"typeOf", "string typeOf(variant value)", "值的类型名，如 \"int\"、\"list\"；对象得其类名", SysTypeOf, 1, 1},
    {"readFile", "string readFile(string path)", "读入整个文件的内容（字节原样）；读不了时出错", SysReadFile, 1, 1},
    {"writeFile", "void writeFile(string path, string text)", "把文本写成整个文件，替换原有内容；写入失败时原文件不变", SysWriteFile, 2, 2},
    {"appendFile", "void appendFile(string path, string text)", "把文本添加到文件末尾，文件不存在时新建", SysAppendFile, 2, 2},
    {"removeFile", "void removeFile(string path)", "删除文件；删除不了时出错", SysRemoveFile, 1, 1},
    {"fileExists", "bool fileExists(string path)", "是否存在这个普通文件", SysFileExists, 1, 1},
    {"builtins", "builtins builtins()", "内置类及其成员的列表对象", SysBuiltins, 0, 0},
    {"scriptToHTML", "string scriptToHTML(string text, int mode)", "把脚本按编辑器的着色转换为 HTML，每行输入对应一行输出；mode 为 1 表示服务器页面，0 表示普通脚本",
     SysScriptToHtml, 2, 2},
};

}  // namespace

const TBuiltinClass SysClass = {"sys", "系统函数：输入输出、脚本环境、文件和内置列表（可以省略 sys::）", vtNil, true, Members, CountOf(Members)};

}  // namespace Ovrel
