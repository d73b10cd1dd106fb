/*
 * Works out how much of a limit a list of activities has used. measureUsage drops rows that do not
 * count, converts foreign amounts at the rate of their own local day and adds them up; progress
 * turns that sum into a fraction.
 */
#include "features/limits/domain/contribution_limit_usage.h"

#include <QDateTime>
#include <QString>

#include <algorithm>

namespace cindral::limits {

namespace {

std::string upper(std::string_view code) {
  return QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).trimmed().toUpper().toStdString();
}

bool blank(const std::optional<std::string>& text) {
  return !text || QString::fromStdString(*text).trimmed().isEmpty();
}

}  // namespace

double ContributionLimitUsage::progress() const {
  // Catches a zero limit before the division below. With a limit of 2000, 500 used gives 0.25, and
  // 2500 returns 1.0 without dividing.
  if (!limit.limitAmount.isPositive() || !used.isPositive()) return 0.0;
  if (!(used - limit.limitAmount).isNegative()) return 1.0;
  // 20 digits are more than a double holds, so the rounding never shows.
  const double ratio = Decimal::divide(used, limit.limitAmount, 20).toDouble();
  return std::clamp(ratio, 0.0, 1.0);
}

bool countsTowardLimit(const db::ActivityRecord& a) {
  const bool external = a.isExternal.value_or(false);
  if (a.type == "deposit") return true;
  if (a.type == "transfer_in") return external || blank(a.sourceGroupId);
  if (a.type == "credit") return external;
  return false;
}

QDate localDayOf(db::UnixTime instant) { return QDateTime::fromSecsSinceEpoch(instant.seconds()).date(); }

db::UnixTime periodEndExclusive(db::UnixTime periodEnd) {
  // Steps by calendar day, not by 86400 seconds, so a day with a clock change still ends where the
  // next one starts.
  return db::UnixTime(localDayOf(periodEnd).addDays(1).startOfDay().toSecsSinceEpoch());
}

ContributionLimitUsage measureUsage(const db::ContributionLimitRecord& limit,
                                    const std::vector<db::ActivityRecord>& activities, const LimitRateLookup& rate) {
  ContributionLimitUsage usage{limit, Decimal(0), Decimal(0), {}};
  const std::string limitCurrency = upper(limit.currency);
  for (const auto& a : activities) {
    if (!countsTowardLimit(a)) continue;
    // Checked before the currency, so a row without a positive amount never adds to
    // unconvertedCurrencies.
    if (!a.amount || !a.amount->isPositive()) continue;
    const std::string currency = upper(a.currency);
    Decimal amount = *a.amount;
    if (currency != limitCurrency) {
      const auto r = rate ? rate(currency, limitCurrency, localDayOf(a.activityDate)) : std::nullopt;
      // Without a rate the amount stays out of used, and its currency is listed once however many
      // rows share it.
      if (!r) {
        auto& list = usage.unconvertedCurrencies;
        if (std::find(list.begin(), list.end(), currency) == list.end()) list.push_back(currency);
        continue;
      }
      // 100 at a rate of 0.9 adds 90 in the limit currency.
      amount = amount * *r;
    }
    usage.used += amount;
  }
  usage.remaining = limit.limitAmount - usage.used;
  return usage;
}

}  // namespace cindral::limits
