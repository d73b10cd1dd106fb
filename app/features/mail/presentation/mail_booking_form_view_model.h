#pragma once
// The booking form under the mail review page: one parsed trade turned into
// editable values. A fresh model per mail, trade position and template; the
// page hands submitted values to MailReviewSaver.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "features/mail/domain/mail_parser_engine.h"
#include "features/mail/presentation/mail_booking_logic.h"
#include "features/mail/presentation/mail_review_saver.h"

namespace cindral::mail {

class MailBookingFormViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex WRITE setAccountIndex NOTIFY changed)
  Q_PROPERTY(QStringList typeKeys READ typeKeys NOTIFY changed)
  Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed)
  Q_PROPERTY(bool showsAsset READ showsAsset NOTIFY changed)
  Q_PROPERTY(QString quantity READ quantity WRITE setQuantity NOTIFY changed)
  Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY changed)
  Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
  Q_PROPERTY(QString fee READ fee WRITE setFee NOTIFY changed)
  Q_PROPERTY(QString tax READ tax WRITE setTax NOTIFY changed)
  Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
  Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
  Q_PROPERTY(bool advancedFields READ advancedFields CONSTANT)
  Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
  Q_PROPERTY(QString displayCurrency READ displayCurrency NOTIFY changed)
  Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY changed)
  // The first entry is "create automatically" or "none", then every asset.
  Q_PROPERTY(QStringList assetLabels READ assetLabels NOTIFY changed)
  Q_PROPERTY(int assetIndex READ assetIndex WRITE setAssetIndex NOTIFY changed)
  Q_PROPERTY(QString detectedSymbolText READ detectedSymbolText NOTIFY changed)
  Q_PROPERTY(QStringList statusLabels READ statusLabels NOTIFY changed)
  Q_PROPERTY(int statusIndex READ statusIndex WRITE setStatusIndex NOTIFY changed)
  Q_PROPERTY(QString amountLabel READ amountLabel NOTIFY changed)

 public:
  struct Setup {
    ParsedTrade trade;
    MailTextMap accountMap;
    bool manual = false;
    bool extraTradeSides = false;
    bool advancedFields = false;
    QString orderNote;    // "Order …" of the trade, or empty
    QString accountNote;  // "Account …" of the trade, or empty
  };

  MailBookingFormViewModel(Setup setup, std::vector<BookingAccount> accounts, std::vector<BookingAsset> assets,
                           QObject* parent = nullptr);

  // The loaded lists changed: re-resolve an account that is gone.
  void setAccounts(std::vector<BookingAccount> accounts);
  void setAssets(std::vector<BookingAsset> assets);

  bool hasAccounts() const { return !accounts_.empty(); }
  QStringList accountLabels() const;
  int accountIndex() const;
  void setAccountIndex(int index);
  QStringList typeKeys() const;
  int typeIndex() const;
  void setTypeIndex(int index);
  ActivityType type() const { return type_; }
  bool showsAsset() const { return supportsAsset(type_); }
  const std::optional<std::string>& assetId() const { return assetId_; }
  void setAssetId(std::optional<std::string> id);
  const std::optional<std::string>& accountId() const { return accountId_; }

  QString quantity() const { return quantity_; }
  QString price() const { return price_; }
  QString amount() const { return amount_; }
  QString fee() const { return fee_; }
  QString tax() const { return tax_; }
  QString notes() const { return notes_; }
  QString status() const { return status_; }
  void setQuantity(const QString& v);
  void setPrice(const QString& v);
  void setAmount(const QString& v);
  void setFee(const QString& v);
  void setTax(const QString& v);
  void setNotes(const QString& v);
  void setStatus(const QString& v);
  bool advancedFields() const { return setup_.advancedFields; }
  QDateTime date() const { return date_; }
  QString dateText() const { return date_.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }
  // A picked day: its start; the trade's time of day is not kept.
  void pickDay(QDate day);
  QString displayCurrency() const;
  // The chosen account's currency as stored.
  std::optional<QString> accountCurrency() const;
  QStringList typeLabels() const;
  QStringList assetLabels() const;
  int assetIndex() const;
  void setAssetIndex(int index);
  QString detectedSymbolText() const;
  QStringList statusLabels() const;
  int statusIndex() const;
  void setStatusIndex(int index);
  QString amountLabel() const;
  Q_INVOKABLE void pickDate(const QDate& day) { pickDay(day); }

  // The values to book, or none when no loaded account is chosen.
  std::optional<MailBookingValues> submission() const;

 signals:
  void changed();

 private:
  const BookingAccount* account() const;
  void correct();
  void recalculate();

  Setup setup_;
  std::vector<BookingAccount> accounts_;
  std::vector<BookingAsset> assets_;
  ActivityType type_ = ActivityType::buy;
  std::optional<std::string> accountId_;
  std::optional<std::string> assetId_;
  QDateTime date_;
  QString status_, quantity_, price_, amount_, fee_, tax_, notes_;
};

}  // namespace cindral::mail
