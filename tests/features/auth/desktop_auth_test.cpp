// The browser flows with a scripted browser: it reads the opened address
// and calls the loopback listener the way the provider's redirect would.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

#include "core/network/http_types.h"
#include "core/network/support/network_test_support.h"
#include "features/auth/data/desktop_auth.h"
#include "features/auth/data/loopback_listener.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::waitTask;

// Raw requests to the listener, so that the test sees exactly what it sends
// back (or that it sends nothing).
struct Visit {
  QByteArray reply;
  bool answered() const { return !reply.isEmpty(); }
};

// Returns before anything is sent; the reply fills in only while the event loop runs, so callers
// must spin or wait before they look at it. An empty reply can mean a refused connection as well
// as silence.
std::shared_ptr<Visit> visit(quint16 port, const QByteArray& target) {
  auto out = std::make_shared<Visit>();
  // The socket has no parent and deletes itself, on disconnect or after three seconds if the
  // listener never answers.
  auto* socket = new QTcpSocket;
  QObject::connect(socket, &QTcpSocket::connected, socket, [socket, target] {
    socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  });
  // The shared pointer is captured by value, so the Visit stays alive for as long as the socket
  // may still write to it.
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, out] { out->reply += socket->readAll(); });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // The socket is also the timer's context, so the timer is dropped if the socket has already
  // gone.
  QTimer::singleShot(3000, socket, &QObject::deleteLater);
  socket->connectToHost(QHostAddress::LocalHost, port);
  return out;
}

// The launcher and its timers hold a pointer to this object, so it must outlive the flow and must
// not be copied or moved once launcher() has been called.
struct Browser {
  // What the provider sends back, given the state of the opened address;
  // empty for a browser that never comes back.
  std::function<QByteArray(const QString& state)> redirectQuery;
  // False plays a system without a usable browser: the address is still noted, but the launcher
  // reports failure and no visit follows.
  bool opens = true;
  QUrl opened;
  std::shared_ptr<Visit> icon;
  std::shared_ptr<Visit> callback;
  quint16 port = 0;
  // Apple's redirect goes to the server, which sends the browser on to the
  // port the bridge was told; the test takes that port from here.
  const quint16* bridgedPort = nullptr;

  BrowserLauncher launcher() {
    return [this](const QUrl& url) {
      opened = url;
      if (!opens) return false;
      const QUrlQuery q(url);
      const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
      // Google's redirect address holds the listener's port. Apple's points to the server, so
      // there this condition fails and the next line supplies the port.
      if (redirect.host() == u"127.0.0.1") port = static_cast<quint16>(redirect.port());
      // Read through a pointer at launch time, because the bridge learns the port only while the
      // flow is already running.
      if (bridgedPort) port = *bridgedPort;
      const QString state = q.queryItemValue("state", QUrl::FullyDecoded);
      // Delayed to the next turn of the event loop, so that the launcher has returned before the
      // first visit, as with a real browser.
      QTimer::singleShot(0, [this, state] {
        // Browsers ask for an icon on their own. It comes first here, so a listener that took any
        // request for the callback would end the flow too early.
        icon = visit(port, "/favicon.ico");
        const QByteArray query = redirectQuery ? redirectQuery(state) : QByteArray();
        // A null array means the browser never comes back; an empty but non-null one would still
        // make the visit.
        if (query.isNull()) return;
        // The gap lets the icon request reach the listener first.
        QTimer::singleShot(50, [this, query] { callback = visit(port, "/callback?" + query); });
      });
      return true;
    };
  }
};

QByteArray enc(const QString& s) { return QUrl::toPercentEncoding(s); }

// Runs a flow that has to fail and hands back its AuthException. If it succeeds, the test is
// marked as failed and an empty exception is returned, so the caller's checks can still run.
// Exceptions of other types pass through.
template <class T>
AuthException failureOf(QCoro::Task<T> task) {
  try {
    waitTask(std::move(task));
  } catch (const AuthException& e) {
    return e;
  }
  ADD_FAILURE() << "no AuthException";
  return AuthException("", "");
}

// Five seconds bound a flow that hangs; tests of the time limit pass a shorter one.
DesktopAuthSettings settings(std::chrono::milliseconds timeout = 5s) {
  DesktopAuthSettings s;
  s.googleClientId = QStringLiteral("client-1");
  s.timeout = timeout;
  return s;
}

class DesktopAuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useNoProxy(); }
  Browser browser;
};

TEST_F(DesktopAuthTest, GoogleSuccessAnswersOnlyTheCallback) {
  // The code holds an encoded slash, so the result must be the decoded c/1.
  browser.redirectQuery = [](const QString& state) { return "code=c%2F1&state=" + enc(state); };
  GoogleDesktopAuthAdapter google(settings(), browser.launcher());
  const GoogleDesktopAuthResult r = waitTask(google.authorize());

  EXPECT_EQ(r.authorizationCode, "c/1");
  // The address has to be the one that was opened, port included, because the provider compares
  // the two when the code is exchanged.
  EXPECT_EQ(r.redirectUri, QString("http://127.0.0.1:%1/callback").arg(browser.port));
  EXPECT_EQ(r.codeVerifier.size(), 64);
  const QUrlQuery q(browser.opened);
  QStringList names;
  for (const auto& [n, v] : q.queryItems()) names << n;
  // The comparison covers the names and their order; the verifier is not among them, only its
  // challenge.
  EXPECT_EQ(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                "code_challenge_method", "state", "prompt"}));
  EXPECT_EQ(browser.opened.scheme(), "https");
  EXPECT_EQ(browser.opened.path(), "/o/oauth2/v2/auth");
  // The challenge that was sent must belong to the verifier that was returned, or the later
  // exchange would be refused.
  EXPECT_EQ(q.queryItemValue("code_challenge"), GooglePkce::challengeOf(r.codeVerifier));
  EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");

  // authorize() can finish before the page has reached the browser's socket, so the loop runs on
  // for a moment.
  testing::spin(100ms);
  ASSERT_TRUE(browser.callback && browser.callback->answered());
  EXPECT_TRUE(browser.callback->reply.startsWith("HTTP/1.1 200"));
  EXPECT_TRUE(browser.callback->reply.contains("Content-Type: text/html; charset=utf-8"));
  EXPECT_TRUE(browser.callback->reply.contains("<h2>Signed in</h2>"));
  EXPECT_FALSE(browser.callback->reply.contains("c/1"));
  // The icon request gets no bytes at all, and it did not end the flow either.
  EXPECT_FALSE(browser.icon->answered());
}

TEST_F(DesktopAuthTest, GoogleFailures) {
  struct Case {
    const char* name;
    // Built from the state of the opened address, as each run makes a new state that the test
    // cannot know beforehand.
    std::function<QByteArray(const QString&)> query;
    QString code;
    QString message;
    // The page follows the listener's rule (no error, a code even if empty,
    // the state); the flow then still refuses an empty code.
    bool pageSaysSignedIn = false;
  } cases[] = {
      {"cancel", [](const QString& s) { return "error=access_denied&state=" + enc(s); }, "canceled",
       "Google sign-in was cancelled."},
      {"provider error", [](const QString& s) { return "error=%3Cscript%3E&state=" + enc(s); }, "identity_invalid",
       "Google sign-in failed: <script>"},
      {"state mismatch", [](const QString&) { return QByteArray("code=c&state=other"); }, "identity_invalid",
       "The OAuth state did not match."},
      {"no state", [](const QString&) { return QByteArray("code=c"); }, "identity_invalid",
       "The OAuth state did not match."},
      {"empty code", [](const QString& s) { return "code=&state=" + enc(s); }, "identity_invalid",
       "Google did not return an authorization code.", true},
  };
  for (const Case& c : cases) {
    // A fresh browser and adapter for each case, so no state, port or visit carries over.
    Browser b;
    b.redirectQuery = c.query;
    GoogleDesktopAuthAdapter google(settings(), b.launcher());
    const AuthException e = failureOf(google.authorize());
    EXPECT_EQ(e.code(), c.code) << c.name;
    EXPECT_EQ(e.message(), c.message) << c.name;
    testing::spin(50ms);
    // The browser gets a page even when the flow refuses the redirect; otherwise the tab would
    // just keep loading.
    ASSERT_TRUE(b.callback && b.callback->answered()) << c.name;
    EXPECT_EQ(b.callback->reply.contains("<h2>Signed in</h2>"), c.pageSaysSignedIn) << c.name;
    // The provider's error text is decoded into the exception's message, but the page must not
    // repeat it, because there it would be read as HTML.
    EXPECT_FALSE(b.callback->reply.contains("script")) << c.name;
  }
}

TEST_F(DesktopAuthTest, GoogleTimeOutClosesTheListenerAndNoBrowserFailsAtOnce) {
  // The null array stops the callback only; the icon is still requested, so the time-out also
  // shows that this visit does not count as an answer.
  browser.redirectQuery = [](const QString&) { return QByteArray(); };  // never comes back
  GoogleDesktopAuthAdapter google(settings(300ms), browser.launcher());
  const AuthException e = failureOf(google.authorize());
  EXPECT_EQ(e.code(), "timeout");
  EXPECT_EQ(e.message(), "Timed out waiting for the browser sign-in.");
  // A late redirect finds nothing listening.
  auto late = visit(browser.port, "/callback?code=c&state=x");
  // Time for the late visit to get through if anything were still listening.
  testing::spin(100ms);
  EXPECT_FALSE(late->answered());

  Browser closed;
  // The limit stays at five seconds here, so the message tells a launcher that returned false from
  // a flow that merely ran out of time.
  closed.opens = false;
  GoogleDesktopAuthAdapter noBrowser(settings(), closed.launcher());
  EXPECT_EQ(failureOf(noBrowser.authorize()).message(), "The system browser could not be opened.");
}

// Without a client id nothing is opened: Google would answer an empty
// client_id with an error page and the flow would wait for a callback that
// never comes.
TEST_F(DesktopAuthTest, GoogleWithoutAClientIdOpensNoBrowser) {
  // A client id made only of spaces counts as missing too.
  for (const QString& id : {QString(), QStringLiteral("  ")}) {
    Browser b;
    DesktopAuthSettings s = settings();
    s.googleClientId = id;
    GoogleDesktopAuthAdapter google(s, b.launcher());
    const AuthException e = failureOf(google.authorize());
    EXPECT_EQ(e.code(), "identity_invalid");
    EXPECT_EQ(e.message(), "Google desktop sign-in is not configured.");
    // The launcher notes the address before anything else, so an empty one proves it was never
    // called.
    EXPECT_TRUE(b.opened.isEmpty()) << "a browser opened for client id '" << id.toStdString() << "'";
  }
}

TEST_F(DesktopAuthTest, AppleThroughTheBridge) {
  quint16 bridgedPort = 0;
  // The outer lambda is no coroutine: it notes the port at once and returns the task of an inner
  // one without captures. A lambda coroutine reads its captures from the lambda object, which may
  // be gone when it resumes.
  auto bridge = [&bridgedPort](quint16 port) -> QCoro::Task<AppleBridgeInfo> {
    bridgedPort = port;
    return []() -> QCoro::Task<AppleBridgeInfo> {
      co_return AppleBridgeInfo{"st-1", "apple.client", "https://api.example/v1/auth/apple/callback"};
    }();
  };
  // The server's redirect carries its own state.
  browser.redirectQuery = [](const QString& state) { return "code=ac&state=" + enc(state); };
  // Still zero at this point; the bridge fills it in before the browser is launched.
  browser.bridgedPort = &bridgedPort;
  AppleDesktopAuthAdapter apple(settings(), bridge, browser.launcher());
  const AppleDesktopAuthResult r = waitTask(apple.authorize());
  EXPECT_EQ(bridgedPort, browser.port);
  EXPECT_NE(bridgedPort, 0);
  EXPECT_EQ(r.authorizationCode, "ac");
  // This is the server's address from the bridge, not the loopback one, since the provider
  // redirected to the server.
  EXPECT_EQ(r.redirectUri, "https://api.example/v1/auth/apple/callback");
  EXPECT_EQ(r.nonce.size(), 32);
  const QUrlQuery q(browser.opened);
  QStringList names;
  for (const auto& [n, v] : q.queryItems()) names << n;
  // Apple's flow sends a nonce where Google's sends a code challenge, and the nonce in the address
  // must be the one returned.
  EXPECT_EQ(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "response_mode", "state", "nonce"}));
  EXPECT_EQ(q.queryItemValue("nonce"), r.nonce);
  EXPECT_EQ(browser.opened.path(), "/auth/authorize");
}

TEST_F(DesktopAuthTest, AppleFailures) {
  struct Case {
    const char* name;
    AppleBridgeInfo info;
    QByteArray query;  // "%s" replaced by the state
    QString code;
    QString message;
  } cases[] = {
      {"not configured", {"st", "", "https://r"}, {}, "identity_invalid", "Apple desktop sign-in is not configured."},
      {"cancel", {"st", "c", "https://r"}, "error=user_cancelled_authorize&state=st", "canceled",
       "Apple sign-in was cancelled."},
      {"mismatch", {"st", "c", "https://r"}, "code=x&state=zz", "identity_invalid",
       "The Apple sign-in state did not match."},
  };
  for (const Case& c : cases) {
    Browser b;
    // The state is written out in the queries, because here it comes from the bridge ("st") and is
    // not made by the flow.
    b.redirectQuery = [q = c.query](const QString&) { return q; };
    AppleBridgeInfo info = c.info;
    quint16 bridged = 0;
    b.bridgedPort = &bridged;
    quint16* portOut = &bridged;
    auto bridge = [info, portOut](quint16 port) -> QCoro::Task<AppleBridgeInfo> {
      *portOut = port;
      // The info goes in as a parameter, which is copied into the coroutine's frame; a capture
      // would be tied to the life of the temporary lambda.
      return [](AppleBridgeInfo i) -> QCoro::Task<AppleBridgeInfo> { co_return i; }(info);
    };
    BrowserLauncher inner = b.launcher();
    bool launched = false;
    // Wraps the browser's own launcher to note whether it was called at all.
    BrowserLauncher launcher = [&launched, inner](const QUrl& url) {
      launched = true;
      return inner(url);
    };
    AppleDesktopAuthAdapter apple(settings(), bridge, launcher);
    const AuthException e = failureOf(apple.authorize());
    EXPECT_EQ(e.code(), c.code) << c.name;
    EXPECT_EQ(e.message(), c.message) << c.name;
    // Without a client id the flow must stop after the bridge call; the other cases do reach the
    // browser.
    EXPECT_EQ(launched, !c.info.clientId.isEmpty()) << c.name;
    // Lets the remaining timers and replies run while the browser object they point to still
    // exists.
    testing::spin(80ms);
  }

  // A failed bridge call: the server's code and message, no status.
  auto failing = [](quint16) -> QCoro::Task<AppleBridgeInfo> {
    return []() -> QCoro::Task<AppleBridgeInfo> {
      HttpResponse response;
      response.statusCode = 503;
      response.data = HttpData::fromJson(Json::parse(R"({"error":{"code":"apple_disabled"}})"));
      // Thrown inside the coroutine, so the failure arrives when the task is awaited, as with a
      // real request, and not from the call itself.
      throw HttpClientException(HttpClientExceptionKind::badResponse, {}, response, QString("503"));
      // Never reached, but a co_return is what makes the lambda a coroutine.
      co_return AppleBridgeInfo{};
    }();
  };
  AppleDesktopAuthAdapter apple(settings(), failing, browser.launcher());
  const AuthException e = failureOf(apple.authorize());
  EXPECT_EQ(e.code(), "apple_disabled");
  // The server's body has a code but no message, so the text is the flow's own fallback while the
  // code is passed on.
  EXPECT_EQ(e.message(), "Apple desktop sign-in is not available.");
  EXPECT_FALSE(e.statusCode());
}

// Two listeners are open at the same time; they get different ports because the system picks them,
// so parallel sign-ins cannot collide on a fixed one.
TEST(LoopbackListenerTest, BindsToLoopbackOnAnEphemeralPort) {
  LoopbackListener a;
  LoopbackListener b;
  a.bind();
  b.bind();
  EXPECT_NE(a.port(), 0);
  EXPECT_NE(a.port(), b.port());
  EXPECT_TRUE(a.redirectUri().startsWith("http://127.0.0.1:"));
  const QByteArray page = LoopbackListener::resultPage(true);
  EXPECT_TRUE(page.contains("<title>Cindral</title>"));
  EXPECT_TRUE(page.contains("style=\"font-family:system-ui; text-align:center;padding:48px\""));
  EXPECT_TRUE(page.contains("<p>You can close this tab and return to Cindral.</p>"));
}

}  // namespace
}  // namespace cindral
