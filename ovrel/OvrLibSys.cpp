#include "OvrLibSys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "OvrHtml.h"
#include "OvrLibBuiltins.h"
#include "OvrLibCall.h"
#include "OvrLibString.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// Strings go out as they stand; the text of any other value is made first, within the memory
// the heap has left. Output goes to the host's Write, or its WriteError for standard error.
using TWrite = void (THostIo::*)(std::string_view);

void WriteValues(TVm& vm, TValue* Args, int argc, bool lineEnd, TWrite write = &THostIo::Write) {
  THostIo& io = vm.Io();
  std::string text;
  for (int i = 0; i < argc; ++i) {
    if (Args[i].FType == vtString) {
      if (!text.empty()) (io.*write)(text);
      text.clear();
      (io.*write)(StrView(Args[i]));
    } else {
      AppendText(text, Args[i], vm.Heap().Room());
    }
  }
  if (lineEnd) text += '\n';
  if (!text.empty()) (io.*write)(text);
}

TValue SysPrint(TVm& vm, TValue* Args, int argc) {
  WriteValues(vm, Args, argc, false);
  return TValue();
}

TValue SysPrintln(TVm& vm, TValue* Args, int argc) {
  WriteValues(vm, Args, argc, true);
  return TValue();
}

// Standard error takes no detour through the host's output.
TValue SysEprint(TVm& vm, TValue* Args, int argc) {
  WriteValues(vm, Args, argc, false, &THostIo::WriteError);
  return TValue();
}

TValue SysEprintln(TVm& vm, TValue* Args, int argc) {
  WriteValues(vm, Args, argc, true, &THostIo::WriteError);
  return TValue();
}

// The host answers a line with its line end, so an empty answer is the end of the input. It
// reads no more of a line than the memory left could hold.
TValue SysReadln(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "readln", false);
  size_t limit = std::min<size_t>(vm.Heap().Room(), MaxStringLength);
  std::string line;
  bool cut = false;
  if (!vm.Io().ReadLine(line, limit, cut)) return TValue();
  if (cut) call.Fail(ecMemory, "the line is longer than the " + std::to_string(limit) + " bytes of memory left");
  return call.String(line);
}

TValue SysArgs(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "args", false);
  TItems arguments;
  for (const std::string& argument : vm.Io().ReadArguments()) arguments.push_back(call.String(argument));
  return call.NewList(std::move(arguments));
}

TValue SysExit(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "exit", false);
  int64_t code = call.Has(0) ? call.Int(0, "code") : 0;
  if (code < 0 || code > 255) call.Fail(ecValue, "code " + std::to_string(code) + " is not from 0 to 255");
  vm.Io().NotifyExit(static_cast<int32_t>(code));
  throw TScriptExit{static_cast<int32_t>(code)};
}

TValue SysBuiltins(TVm& vm, TValue*, int) {
  TValue value;
  value.FType = vtObject;
  value.FObj = vm.Heap().NewObject(BuiltinListClass(), 0);
  return value;
}

TValue SysTypeOf(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "typeOf", false);
  return call.String(TypeNameOf(call.Arg(0)));
}

TValue SysScriptToHtml(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "scriptToHTML", false);
  std::string_view text = call.Str(0, "text");
  int64_t mode = call.Int(1, "mode");
  if (mode != 0 && mode != 1) call.Fail(ecValue, "mode " + std::to_string(mode) + " is neither 0 (script) nor 1 (server page)");
  return call.String(ScriptToHtml(text, mode == 1));
}

// ---- files: paths are taken as the bytes they are, relative to the current directory

std::string PathOf(const TCall& call) {
  std::string_view path = call.Str(0, "path");
  if (path.empty()) call.Fail(ecFile, "the path is empty");
  if (path.find('\0') != std::string_view::npos) call.Fail(ecFile, "the path \"" + Printable(path) + "\" holds a zero byte");
  return std::string(path);
}

[[noreturn]] void FileFailure(const TCall& call, const char* what, const std::string& path, int error) {
  call.Fail(ecFile, std::string("cannot ") + what + " \"" + Printable(path, 200) + "\": " + std::strerror(error));
}

class TFileHandle {
public:
  explicit TFileHandle(int fd) : FFd(fd) {}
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
int WriteAll(int fd, std::string_view Text) {
  while (!Text.empty()) {
    ssize_t n = ::write(fd, Text.data(), Text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    Text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string ReadWhole(const TCall& call, const std::string& path) {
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
  return text;
}

TValue SysReadFile(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "readFile", false);
  return call.String(ReadWhole(call, PathOf(call)));
}

TValue SysReadLines(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "readLines", false);
  TValue lines = call.StartList();
  AddLines(call, lines, ReadWhole(call, PathOf(call)));
  return lines;
}

// A link is written through: the file it names is written. A link that leads nowhere is refused
// rather than replaced by a file of its own.
std::string WriteTarget(const TCall& call, const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) FileFailure(call, "write", path, ec.value());
  return target.string();
}

// A new file beside target, made with the user's default permissions; Name receives its path.
int OpenBeside(const std::string& target, std::string& Name) {
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = target + "." + std::to_string(::getpid()) + "." + std::to_string(stamp + attempt) + ".tmp";
    int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes over the file where it stands: for a file with more than one name, whose other names
// must see the new text too. Answers 0 or the error.
int WriteInPlace(const std::string& target, std::string_view Text) {
  TFileHandle file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (file.Fd() < 0) return errno;
  int error = WriteAll(file.Fd(), Text);
  return error ? error : file.Close();
}

// The text goes into a new file beside the old one, which then takes the old one's place, so a
// write that fails never leaves a half-written file behind. The new file gets the old one's
// permissions and owner; where it cannot, and for a file with several names, the old file is
// written where it stands. Anything but a regular file (a device, a pipe) is refused.
int ReplaceFile(const std::string& target, std::string_view Text, const struct stat* old) {
  std::string temporary;
  TFileHandle file(OpenBeside(target, temporary));
  if (file.Fd() < 0) return errno;
  int error = WriteAll(file.Fd(), Text);
  if (!error && old && ::fchmod(file.Fd(), old->st_mode & 07777) != 0) error = errno;
  bool ownerLost = !error && old && ::fchown(file.Fd(), old->st_uid, old->st_gid) != 0;
  if (!error) error = file.Close();
  if (!error && ownerLost) {
    ::unlink(temporary.c_str());
    return WriteInPlace(target, Text);
  }
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(temporary.c_str());
  return error;
}

TValue SysWriteFile(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "writeFile", false);
  std::string path = PathOf(call);
  std::string_view text = call.Str(1, "text");
  std::string target = WriteTarget(call, path);
  struct stat old {};
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) FileFailure(call, "write", path, EISDIR);
  if (existed && !S_ISREG(old.st_mode))
    call.Fail(ecFile, "cannot write \"" + Printable(path, 200) + "\": it is not a regular file");
  int error = existed && old.st_nlink > 1 ? WriteInPlace(target, text) : ReplaceFile(target, text, existed ? &old : nullptr);
  if (error) FileFailure(call, "write", path, error);
  return TValue();
}

TValue SysAppendFile(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "appendFile", false);
  std::string path = PathOf(call);
  std::string_view text = call.Str(1, "text");
  TFileHandle file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (file.Fd() < 0) FileFailure(call, "open", path, errno);
  int error = WriteAll(file.Fd(), text);
  if (!error) error = file.Close();
  if (error) FileFailure(call, "append to", path, error);
  return TValue();
}

TValue SysRemoveFile(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "removeFile", false);
  std::string path = PathOf(call);
  if (::unlink(path.c_str()) != 0) FileFailure(call, "remove", path, errno);
  return TValue();
}

TValue SysFileExists(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "fileExists", false);
  std::string_view path = call.Str(0, "path");
  struct stat info {};
  bool plain = path.find('\0') == std::string_view::npos;
  return MakeBool(plain && ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode));
}

// ---- folders

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a folder but "." and "..", in byte order.
TValue SysListDir(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "listDir", false);
  std::string path = PathOf(call);
  std::unique_ptr<DIR, TDirCloser> dir(::opendir(path.c_str()));
  if (!dir) FileFailure(call, "list", path, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry && errno != 0) FileFailure(call, "list", path, errno);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  TItems items;
  items.reserve(names.size());
  for (const std::string& name : names) items.push_back(call.String(name));
  return call.NewList(std::move(items));
}

TValue SysIsDir(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "isDir", false);
  std::string_view path = call.Str(0, "path");
  struct stat info {};
  bool plain = !path.empty() && path.find('\0') == std::string_view::npos;
  return MakeBool(plain && ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

// Makes the folder and every missing folder above it; a folder that is there already is fine.
TValue SysMakeDir(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "makeDir", false);
  std::string path = PathOf(call);
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0777) == 0) continue;
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    FileFailure(call, "make the folder", path, error == EEXIST && end < path.size() ? ENOTDIR : error);
  }
  return TValue();
}

TValue SysRemoveDir(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "removeDir", false);
  std::string path = PathOf(call);
  if (::rmdir(path.c_str()) != 0) FileFailure(call, "remove the folder", path, errno);
  return TValue();
}

TValue SysCwd(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "cwd", false);
  std::error_code error;
  std::filesystem::path path = std::filesystem::current_path(error);
  if (error) call.Fail(ecFile, "cannot read the current folder: " + error.message());
  return call.String(path.native());
}

// ---- environment

TValue SysEnv(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "env", false);
  std::string_view name = call.Str(0, "name");
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
    call.Fail(ecValue, "\"" + Printable(name) + "\" cannot be the name of an environment variable");
  const char* value = std::getenv(std::string(name).c_str());
  return value ? call.String(value) : TValue();
}

const TBuiltinMember Members[] = {
    {"print", "void print(variant... values)", "依次输出各个值的文本，不换行", SysPrint, 0, -1},
    {"println", "void println(variant... values)", "依次输出各个值的文本，然后换行", SysPrintln, 0, -1},
    {"eprint", "void eprint(variant... values)", "依次把各个值的文本写到标准错误，不换行，立即写出", SysEprint, 0, -1},
    {"eprintln", "void eprintln(variant... values)", "依次把各个值的文本写到标准错误，然后换行，立即写出", SysEprintln, 0, -1},
    {"readln", "string readln()", "从宿主读入一行文本（不含行结束符）；输入结束时返回 nil", SysReadln, 0, 0},
    {"args", "list args()", "运行脚本的命令行参数：字符串列表", SysArgs, 0, 0},
    {"exit", "void exit([int code])", "立即结束脚本运行，并给出退出码（0 到 255，默认 0）", SysExit, 0, 1},
    {"typeOf", "string typeOf(variant value)", "值的类型名，如 \"int\"、\"list\"；对象得其类名", SysTypeOf, 1, 1},
    {"readFile", "string readFile(string path)", "读入整个文件的内容（字节原样）；读不了时出错", SysReadFile, 1, 1},
    {"readLines", "list readLines(string path)", "读入文件并按行拆分（CR LF、LF 或 CR 结束一行），行中不含行结束符", SysReadLines, 1,
     1},
    {"writeFile", "void writeFile(string path, string text)", "把文本写成整个文件，替换原有内容；写入失败时原文件不变；不是普通文件（设备、管道）时出错", SysWriteFile, 2, 2},
    {"appendFile", "void appendFile(string path, string text)", "把文本添加到文件末尾，文件不存在时新建", SysAppendFile, 2, 2},
    {"removeFile", "void removeFile(string path)", "删除文件；删除不了时出错", SysRemoveFile, 1, 1},
    {"fileExists", "bool fileExists(string path)", "是否存在这个普通文件", SysFileExists, 1, 1},
    {"listDir", "list listDir(string path)", "文件夹中所有文件和子文件夹的名字（不含 . 和 ..），按字节顺序排列", SysListDir, 1, 1},
    {"isDir", "bool isDir(string path)", "是否存在这个文件夹", SysIsDir, 1, 1},
    {"makeDir", "void makeDir(string path)", "建立文件夹，缺少的上级文件夹一并建立；文件夹已经存在时什么也不做", SysMakeDir, 1, 1},
    {"removeDir", "void removeDir(string path)", "删除空文件夹；删除不了时出错", SysRemoveDir, 1, 1},
    {"cwd", "string cwd()", "当前文件夹的路径，相对路径从这里算起", SysCwd, 0, 0},
    {"env", "string env(string name)", "环境变量的值；没有这个变量时返回 nil", SysEnv, 1, 1},
    {"builtins", "builtins builtins()", "内置类及其成员的列表对象", SysBuiltins, 0, 0},
    {"scriptToHTML", "string scriptToHTML(string text, int mode)", "把脚本按编辑器的着色转换为 HTML，每行输入对应一行输出；mode 为 1 表示服务器页面，0 表示普通脚本",
     SysScriptToHtml, 2, 2},
};

}  // namespace

const TBuiltinClass SysClass = {"sys", "系统函数：输入输出、脚本环境、文件和文件夹、内置列表（可以省略 sys::）", vtNil, true, Members, CountOf(Members)};

}  // namespace Ovrel
