#pragma once
// Trade extraction: choose the template that fits a mail best, cut the text
// into one block per trade, read the "label: value" lines and take each
// trade value from the first line whose label the template names. Pure and
// synchronous; every result has at least one trade.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/mail/domain/mail_model.h"

namespace cindral {

struct MailParseInput {
  QString subject;
  QString from;
  QString text;
  QDateTime receivedAt;
};

struct ParsedTrade {
  ActivityType type = ActivityType::unknown;
  QString status;
  QString currency;
  QDateTime time;
  std::optional<QString> symbol;
  std::optional<QString> name;
  std::optional<Decimal> quantity;
  std::optional<Decimal> price;
  std::optional<Decimal> amount;
  std::optional<Decimal> fee;
  std::optional<Decimal> tax;
  std::optional<QString> account;
  std::optional<QString> orderId;
  QString rawText;
};

struct MailParseResult {
  MailModel model;
  QList<ParsedTrade> trades;
};

class MailParserEngine {
 public:
  // `systemModels` must not be empty when no template fits.
  static MailParseResult parse(const MailParseInput& input, const QList<MailModel>& systemModels,
                               const QList<MailModel>& userModels);
  static MailParseResult parseWithModel(const MailParseInput& input, const MailModel& model);
};

// The steps, each on its own.
namespace mail_parser {

struct LabelValue {
  QString label;
  QString normalizedLabel;
  QString value;
};

// The best template scoring above 0, or none.
std::optional<MailModel> bestModel(const QList<MailModel>& models, const MailParseInput& input);
int score(const MailModel& model, const MailParseInput& input);
MailModel matchModel(const MailParseInput& input, const QList<MailModel>& systemModels,
                     const QList<MailModel>& userModels);
QString normalize(const QString& text);
QStringList splitBlocks(const QString& text);
QList<LabelValue> labels(const QString& block);
QString normalizeLabel(const QString& label);
std::optional<QString> find(const QList<LabelValue>& lines, const MailFieldRule* rule);
std::optional<QString> mapAction(const QString& text, const MailModel& model);
std::optional<ActivityType> activityType(const std::optional<QString>& key);
std::optional<QString> scanAction(const QString& block, const MailModel& model);
std::optional<QString> cleanSymbol(const std::optional<QString>& raw);
std::optional<Decimal> decimal(const std::optional<QString>& text);
std::optional<QString> currencyCode(const std::optional<QString>& text);
std::optional<QDateTime> parseDate(const std::optional<QString>& value, const QDateTime& mailTime);
QString status(const std::optional<QString>& statusValue, const QString& block, const std::optional<Decimal>& price,
               const std::optional<Decimal>& quantity, const std::optional<Decimal>& amount,
               std::optional<ActivityType> type);
std::optional<ParsedTrade> parseBlock(const QString& block, const MailModel& model, const QDateTime& receivedAt);

}  // namespace mail_parser

}  // namespace cindral
