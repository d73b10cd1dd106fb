/*
 * Checks the path of an error from where it is thrown to what the user reads. HTTP client
 * exceptions and other errors are mapped to a Failure with a kind, a message and an optional
 * status, a Result carries either that or a value, and the kind then selects a localized text. The
 * order of kFailureKinds is pinned first because the localization test lists its expected texts in
 * the same order.
 */
#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error/failure.h"
#include "core/error/result.h"
#include "core/network/http_types.h"
#include "l10n/generated/app_localizations.h"

// Lets GoogleTest print a QString as readable text when a check fails. It is found by
// argument-dependent lookup, so it must stay in the global namespace, where QString is declared.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace cindral {
namespace {

using K = HttpClientExceptionKind;

// Builds a client exception for the mapping table. A response is attached when a status is given,
// so badResponse without a status stands for an error whose response is absent.
HttpClientException clientFailure(K kind, std::optional<int> status = std::nullopt,
                                  std::optional<QString> message = std::nullopt) {
  std::optional<HttpResponse> response;
  if (status) {
    response.emplace();
    response->statusCode = *status;
  }
  return HttpClientException(kind, RequestOptions{}, response, message);
}

TEST(FailureKind, ElevenKindsInOrderWithTheirTextForms) {
  QStringList names;
  for (FailureKind kind : kFailureKinds) names << failureKindName(kind);
  EXPECT_EQ(names, QStringList({"network", "timeout", "unauthorized", "forbidden", "notFound", "server", "request",
                                "cancelled", "parse", "database", "unknown"}));
  EXPECT_EQ(failureKindText(FailureKind::notFound), "FailureKind.notFound");
}

TEST(Failure, TextFormShowsTheStatusOnlyWhenThereIsOne) {
  EXPECT_EQ(Failure(FailureKind::unauthorized, "Unauthorized", 401).toString(),
            "Failure(FailureKind.unauthorized (401)): Unauthorized");
  EXPECT_EQ(Failure(FailureKind::timeout, "Request timed out").toString(),
            "Failure(FailureKind.timeout): Request timed out");
  // The text returned by what() belongs to the temporary Failure, which lives until the end of
  // this full expression. Keeping the pointer for a later line would leave it dangling.
  EXPECT_STREQ(Failure(FailureKind::timeout, "x").what(), "Failure(FailureKind.timeout): x");
}

// The kind decides first, and the status matters for badResponse. Timeouts, connection errors,
// unknown errors and other statuses such as 422 keep the message they carry and use a default when
// there is none. A bad certificate, a cancel and 401 replace theirs: "handshake" becomes "The
// server certificate is not valid".
TEST(MapHttpClientException, FollowsTheKindAndStatus) {
  struct Case {
    HttpClientException error;
    Failure expected;
  };
  const std::vector<Case> cases{
      {clientFailure(K::connectionTimeout), {FailureKind::timeout, "Request timed out"}},
      {clientFailure(K::sendTimeout, std::nullopt, "slow upload"), {FailureKind::timeout, "slow upload"}},
      {clientFailure(K::receiveTimeout), {FailureKind::timeout, "Request timed out"}},
      {clientFailure(K::badCertificate, std::nullopt, "handshake"),
       {FailureKind::network, "The server certificate is not valid"}},
      {clientFailure(K::badResponse, 401, "status 401"), {FailureKind::unauthorized, "Unauthorized", 401}},
      {clientFailure(K::badResponse, 403), {FailureKind::forbidden, "Forbidden", 403}},
      {clientFailure(K::badResponse, 404), {FailureKind::notFound, "Not found", 404}},
      {clientFailure(K::badResponse, 500), {FailureKind::server, "Server error", 500}},
      {clientFailure(K::badResponse, 502), {FailureKind::server, "Server error", 502}},
      {clientFailure(K::badResponse, 503), {FailureKind::server, "Server error", 503}},
      {clientFailure(K::badResponse, 422, "status 422 (Unprocessable Entity)"),
       {FailureKind::request, "status 422 (Unprocessable Entity)", 422}},
      {clientFailure(K::badResponse, 409), {FailureKind::request, "Request failed", 409}},
      {clientFailure(K::badResponse), {FailureKind::request, "Request failed"}},
      {clientFailure(K::cancel, std::nullopt, "left the page"), {FailureKind::cancelled, "Request cancelled"}},
      {clientFailure(K::connectionError, std::nullopt, "当前设备未连接网络"), {FailureKind::network, "当前设备未连接网络"}},
      {clientFailure(K::connectionError), {FailureKind::network, "Network connection failed"}},
      {clientFailure(K::unknown, std::nullopt, "FormatException: bad"), {FailureKind::unknown, "FormatException: bad"}},
      {clientFailure(K::unknown), {FailureKind::unknown, "Unknown network error"}},
  };
  for (const Case& c : cases) {
    // The exception's own text is added to the output because the rows carry no names.
    EXPECT_EQ(mapHttpClientException(c.error), c.expected) << c.error.toString().toStdString();
  }
}

TEST(MapErrorToFailure, AcceptsAnyError) {
  const Failure own(FailureKind::parse, "bad shape");
  // A Failure passes through unchanged, so mapping an error twice does no harm.
  EXPECT_EQ(mapErrorToFailure(std::make_exception_ptr(own)), own);
  EXPECT_EQ(mapErrorToFailure(std::make_exception_ptr(clientFailure(K::badResponse, 503))),
            Failure(FailureKind::server, "Server error", 503));
  // Other standard exceptions become unknown and keep their what() text as the message.
  EXPECT_EQ(mapErrorToFailure(std::make_exception_ptr(std::logic_error("Bad state: no session"))),
            Failure(FailureKind::unknown, "Bad state: no session"));
  // A thrown int has no message to take, so the kind alone is checked. The mapping must still
  // return instead of letting the value escape.
  EXPECT_EQ(mapErrorToFailure(std::make_exception_ptr(42)).kind(), FailureKind::unknown);
  EXPECT_FALSE(mapErrorToFailure(std::make_exception_ptr(std::runtime_error("x"))).statusCode());
}

TEST(Result, FoldCallsExactlyOneHandler) {
  int failures = 0;
  int successes = 0;
  const Result<int> ok = Result<int>::success(7);
  const Result<int> bad = Result<int>::failure(Failure(FailureKind::network, "offline"));
  // Adding the value instead of 1 lets one counter show that the handler ran once and received 7.
  ok.fold([&](const Failure&) { ++failures; }, [&](const int& v) { successes += v; });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(successes, 7);
  // The comparison adds 1 if the handler receives the network failure and 0 otherwise, so the
  // count covers the content as well as the call.
  bad.fold([&](const Failure& f) { failures += f.kind() == FailureKind::network; }, [&](const int&) { ++successes; });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(successes, 7);
  // fold returns what the chosen handler returns; both handlers here give a QString, so the result
  // has one type.
  EXPECT_EQ(ok.fold([](const Failure&) { return QString("f"); }, [](const int& v) { return QString::number(v); }),
            "7");
}

TEST(LocalizedMessage, EachKindHasItsOwnText) {
  const auto en = lookupAppLocalizations(QLocale(QLocale::English));
  const auto zh = lookupAppLocalizations(QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_EQ(localizedMessage(Failure(FailureKind::unauthorized, "Unauthorized", 401), *en), "Your session has expired.");
  EXPECT_EQ(localizedMessage(Failure(FailureKind::unauthorized, "Unauthorized", 401), *zh), "登录状态已失效。");
  // Listed by hand in the order of kFailureKinds. A reordering there has to be repeated here, or
  // the two lists no longer line up.
  const QStringList expected{en->failureNetwork(),  en->failureTimeout(),  en->failureUnauthorized(),
                             en->failureForbidden(), en->failureNotFound(), en->failureServer(),
                             en->failureRequest(),   en->failureCancelled(), en->failureParse(),
                             en->failureDatabase(),  en->failureUnknown()};
  QStringList actual;
  // The message "technical" must not appear in the result, since the text shown to the user
  // depends on the kind.
  for (FailureKind kind : kFailureKinds) actual << localizedMessage(Failure(kind, "technical"), *en);
  EXPECT_EQ(actual, expected);
  // A set drops duplicates, so a size of 11 proves that no two kinds share a text.
  EXPECT_EQ(QSet<QString>(actual.begin(), actual.end()).size(), 11);
}

}  // namespace
}  // namespace cindral
