#pragma once
// What the tests of ovrel_con's page servers share: a folder of pages and files that tries every
// part of the page handling, a running server process, raw requests for what a polite client
// would never send, and the checks that the development server and the FastCGI responder
// behind nginx must both pass.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "RunnerTestSupport.h"

namespace httplib {
class Client;
}

// The served folder "site" inside a scratch folder, with a secret file beside it (outside).
class TTestSite {
public:
  TTestSite();
  std::string Root() const { return FDir.Path() + "/site"; }
  std::string Secret() const { return FDir.Path() + "/secret.txt"; }
  void Write(std::string_view Name, std::string_view bytes) const { FDir.WriteFile("site/" + std::string(Name), bytes); }

private:
  TScratchDir FDir;
};

// ovrel_con started with arguments; the constructor waits until it says where it listens.
class TServerProcess {
public:
  explicit TServerProcess(const std::vector<std::string>& arguments);
  // "127.0.0.1:PORT", empty when the server never said where it listens.
  const std::string& Address() const { return FAddress; }
  int Port() const;
  // Ends the server with SIGTERM, as a user's Ctrl+C would; answers its exit code.
  int Stop();
  // What the server wrote to its standard error (complete after Stop).
  const std::string& Errors() const { return FProcess.Errors(); }
  const std::string& Output() const { return FProcess.Output(); }

private:
  TChildProcess FProcess;
  std::string FAddress;
  bool FStopped = false;
};

// Sends Request as it stands and answers all that comes back until the server closes.
std::string RawRequest(int port, std::string_view Request);
// The status code of a raw answer, 0 when there is none.
int RawStatus(const std::string& answer);
bool IsHttpDate(const std::string& Text);

// The checks of the page handling that hold whoever is in front: the development server itself
// or nginx with the FastCGI responder. Client talks to the one in front.
void CheckPageSeesTheRequest(httplib::Client& client);
void CheckFormsReachThePage(httplib::Client& client);
void CheckPageShapesTheAnswer(httplib::Client& client);
void CheckStaticFiles(httplib::Client& client, const TTestSite& site);
void CheckFailuresAndLimits(httplib::Client& client);
