/*
 * Implements the "request" and "response" namespaces of a served page. Both reach the page through
 * vm.Io().ServedPage(), which is null outside a request. In that case reads return empty strings
 * and writes do nothing, but arguments are still checked first, so a bad one fails either way.
 * Each header name is checked as a token, each header value against line breaks and the zero byte,
 * and each cookie value against separators. Headers are kept in a list in which most names are
 * replaced on a second set, while Set-Cookie lines are added each time.
 */
#include "OvrLibPage.h"

#include "OvrLibCall.h"

namespace Ovrel {

namespace {

// ---- request

const TPageRequest* Request(TVm& vm) {
  const TServedPage* page = vm.Io().ServedPage();
  // Null when no page is being served.
  return page ? &page->Request : nullptr;
}

// A missing field and an empty one both give the empty string, so a script cannot tell them apart.
TValue Text(const TCall& call, const std::string* Value) { return call.String(Value ? *Value : std::string()); }

TValue RequestMethod(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "method", false);
  const TPageRequest* request = Request(vm);
  return Text(call, request ? &request->Method : nullptr);
}

TValue RequestPath(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "path", false);
  const TPageRequest* request = Request(vm);
  return Text(call, request ? &request->Path : nullptr);
}

TValue RequestBody(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "body", false);
  const TPageRequest* request = Request(vm);
  return Text(call, request ? &request->Body : nullptr);
}

// The first field of the request's list named by the call's argument.
TValue Field(TVm& vm, TValue* Args, int argc, const char* Name, TPageFields TPageRequest::*list, bool ignoreCase) {
  TCall call(vm, Args, argc, Name, false);
  // The name is read before the request is looked up, so a missing or wrong argument fails even
  // outside a request.
  std::string_view name = call.Str(0, "name");
  const TPageRequest* request = Request(vm);
  // The member pointer picks which of the request's field lists is searched; only header names are
  // compared without regard to case.
  return Text(call, request ? FindPageField(request->*list, name, ignoreCase) : nullptr);
}

TValue RequestQuery(TVm& vm, TValue* Args, int argc) { return Field(vm, Args, argc, "query", &TPageRequest::Query, false); }
TValue RequestForm(TVm& vm, TValue* Args, int argc) { return Field(vm, Args, argc, "form", &TPageRequest::Form, false); }
TValue RequestHeader(TVm& vm, TValue* Args, int argc) { return Field(vm, Args, argc, "header", &TPageRequest::Headers, true); }
TValue RequestCookie(TVm& vm, TValue* Args, int argc) { return Field(vm, Args, argc, "cookie", &TPageRequest::Cookies, false); }

// ---- response: every text that goes into a header line is checked, so that no page can end a
// header early or slip in one of its own.

TPageResponse* Response(TVm& vm) {
  TServedPage* page = vm.Io().ServedPage();
  return page ? &page->Response : nullptr;
}

bool IsTokenChar(unsigned char c) {
  // The characters an HTTP field name may hold are letters, digits and the marks below; space,
  // colon, control bytes and bytes above 127 are all rejected.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view Token(const TCall& call, int i, const char* param) {
  std::string_view text = call.Str(i, param);
  if (text.empty()) call.Fail(ecValue, std::string(param) + " is empty");
  for (char c : text)
    if (!IsTokenChar(static_cast<unsigned char>(c)))
      call.Fail(ecValue, std::string(param) + " \"" + Printable(text) + "\" holds a character that a header name cannot hold");
  return text;
}

// Header values may hold any byte but the line breaks and the zero byte.
std::string_view HeaderText(const TCall& call, int i, const char* param) {
  std::string_view text = call.Str(i, param);
  // The length 3 is needed because a literal read up to its first zero byte would leave out the
  // zero byte itself.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    call.Fail(ecValue, std::string(param) + " \"" + Printable(text) + "\" holds a line break or a zero byte");
  return text;
}

// A cookie's value: no blank, control byte, quote, comma, semicolon or backslash.
std::string_view CookieValue(const TCall& call, int i) {
  std::string_view text = call.Str(i, "value");
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    // b <= ' ' takes in space and every control byte, and 127 is DEL; bytes above 127 pass, so GBK
    // text is allowed.
    if (b <= ' ' || b == 127 || c == '"' || c == ',' || c == ';' || c == '\\')
      call.Fail(ecValue, "value \"" + Printable(text) + "\" holds a character that a cookie cannot hold");
  }
  return text;
}

// The server writes these itself; a page that set them could break the answer.
bool ServerHeader(std::string_view Name) {
  // Compared with SameHeaderName, the same comparison that ReplaceHeader and ResponseHeader use.
  for (const char* name : {"Content-Length", "Date", "Transfer-Encoding", "Connection"})
    if (SameHeaderName(Name, name)) return true;
  return false;
}

void ReplaceHeader(TPageResponse& response, std::string_view Name, std::string_view Value) {
  // Only the first header with that name is changed; a new name is added at the end, so headers
  // keep the order in which they were first set.
  for (TPageField& field : response.Headers)
    if (SameHeaderName(field.Name, Name)) {
      field.Value = Value;
      return;
    }
  response.Headers.push_back({std::string(Name), std::string(Value)});
}

TValue ResponseStatus(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "status", false);
  int64_t code = call.Int(0, "code");
  // Checked before the response is looked up, so a bad code fails even outside a request; within
  // 100 to 599 the narrowing to int32 loses nothing.
  if (code < 100 || code > 599) call.Fail(ecValue, "code " + std::to_string(code) + " is no HTTP status (100 to 599)");
  if (TPageResponse* response = Response(vm)) response->Status = static_cast<int32_t>(code);
  return TValue();
}

TValue ResponseHeader(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "header", false);
  std::string_view name = Token(call, 0, "name");
  std::string_view value = HeaderText(call, 1, "value");
  if (ServerHeader(name)) call.Fail(ecValue, "the server sets the header " + std::string(name) + " itself");
  TPageResponse* response = Response(vm);
  if (!response) return TValue();
  // Content-Type goes to its own field, the one that contentType() sets, so the two calls
  // overwrite each other; Set-Cookie is added because a response may carry several of them.
  if (SameHeaderName(name, "Content-Type"))
    response->ContentType = value;
  else if (SameHeaderName(name, "Set-Cookie"))
    response->Headers.push_back({std::string(name), std::string(value)});
  else
    ReplaceHeader(*response, name, value);
  return TValue();
}

TValue ResponseContentType(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "contentType", false);
  // Only line breaks and the zero byte are refused; an empty type is accepted.
  std::string_view type = HeaderText(call, 0, "type");
  if (TPageResponse* response = Response(vm)) response->ContentType = type;
  return TValue();
}

TValue ResponseSetCookie(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "setCookie", false);
  std::string cookie(Token(call, 0, "name"));
  // setCookie("id", "42", "Path=/") builds "id=42; Path=/"; empty options add nothing.
  cookie.append("=").append(CookieValue(call, 1));
  if (call.Has(2)) {
    std::string_view options = HeaderText(call, 2, "options");
    if (!options.empty()) cookie.append("; ").append(options);
  }
  // Added and never replaced, so setting the same cookie name twice sends two Set-Cookie lines.
  if (TPageResponse* response = Response(vm)) response->Headers.push_back({"Set-Cookie", cookie});
  return TValue();
}

// A page that already chose another redirection status (301, 303, 307, ...) keeps it.
TValue ResponseRedirect(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "redirect", false);
  std::string_view url = HeaderText(call, 0, "url");
  if (url.empty()) call.Fail(ecValue, "url is empty");
  TPageResponse* response = Response(vm);
  if (!response) return TValue();
  // A status outside 300 to 399, such as the default 200, becomes 302, while a 303 set earlier
  // stays 303.
  if (response->Status < 300 || response->Status > 399) response->Status = 302;
  // Replacing keeps a single Location, so a later redirect overrides an earlier one.
  ReplaceHeader(*response, "Location", url);
  return TValue();
}

const TBuiltinMember RequestMembers[] = {
    {"method", "string method()", "请求的方法，如 \"GET\"、\"POST\"", RequestMethod, 0, 0},
    {"path", "string path()", "请求的路径（已解码），如 \"/shop/list.ovp\"", RequestPath, 0, 0},
    {"query", "string query(string name)", "查询字符串中名为 name 的字段的值（已解码）；没有这个字段时为空字符串", RequestQuery, 1, 1},
    {"form", "string form(string name)", "请求体中名为 name 的表单字段的值（URL 编码或 multipart 表单；文件字段的值是文件的内容）；没有时为空字符串",
     RequestForm, 1, 1},
    {"header", "string header(string name)", "名为 name 的请求头的值（名字不区分大小写）；没有时为空字符串", RequestHeader, 1, 1},
    {"cookie", "string cookie(string name)", "请求带来的名为 name 的 Cookie 的值；没有时为空字符串", RequestCookie, 1, 1},
    {"body", "string body()", "请求体的原始字节", RequestBody, 0, 0},
};

const TBuiltinMember ResponseMembers[] = {
    {"status", "void status(int code)", "设置应答的状态码（100 到 599），默认是 200", ResponseStatus, 1, 1},
    {"header", "void header(string name, string value)", "设置应答头，替换同名的应答头；Content-Length、Date、Transfer-Encoding 和 Connection 由服务器设置",
     ResponseHeader, 2, 2},
    {"contentType", "void contentType(string type)", "设置应答的内容类型，默认是 \"text/html; charset=GBK\"", ResponseContentType, 1, 1},
    {"setCookie", "void setCookie(string name, string value[, string options])",
     "添加一个 Set-Cookie 应答头；options 是 Cookie 的属性，如 \"Path=/; HttpOnly\"", ResponseSetCookie, 2, 3},
    {"redirect", "void redirect(string url)", "重定向到 url：状态码 302（已设置其他 3xx 状态码时保留它）和 Location 应答头", ResponseRedirect, 1, 1},
};

}  // namespace

// Both are namespaces bound to no value type.
const TBuiltinClass RequestClass = {"request", "服务器页面收到的请求：方法、路径、查询字段、表单字段、请求头、Cookie 和请求体；不在服务请求中时都是空字符串",
                                    vtNil, false, RequestMembers, CountOf(RequestMembers)};
const TBuiltinClass ResponseClass = {"response", "服务器页面的应答：状态码、应答头、内容类型、Cookie 和重定向；不在服务请求中时不起作用",
                                     vtNil, false, ResponseMembers, CountOf(ResponseMembers)};

}  // namespace Ovrel
