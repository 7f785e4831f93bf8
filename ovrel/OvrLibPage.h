#pragma once
// The built-in classes "request" and "response" of server pages: what the served request holds
// and how the page answers it. The engine keeps both per run; outside a served request (a page
// run by ovrel_con or checked in the editor) request:: answers empty texts and response::
// changes nothing, though both still check their arguments.

#include "OvrLib.h"
#include "PageExchange.h"

namespace Ovrel {

// The request an engine was handed for its next run and the answer its run builds.
struct TServedPage {
  TPageRequest Request;
  TPageResponse Response;
};

extern const TBuiltinClass RequestClass;
extern const TBuiltinClass ResponseClass;

}  // namespace Ovrel
