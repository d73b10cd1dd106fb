#pragma once
// The review page of one forwarded mail, or of pasted text: the mail and
// its decoded message, the templates (the user's, then the built-in ones),
// the parse result with its trade choice, and the booking form of the trade
// shown. A booking or a mark-read closes the page.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/widgets/page_services.h"
#include "features/mail/data/mail_records.h"
#include "features/mail/domain/mail_parser_engine.h"
#include "features/mail/domain/raw_email.h"
#include "features/mail/presentation/mail_booking_form_view_model.h"

namespace cindral {
class MailApi;
class ProviderContainer;
namespace router {
struct RouteMatch;
}
}  // namespace cindral

namespace cindral::mail {

inline constexpr const char* kMailReviewPageUrl = "qrc:/cindral/features/mail/presentation/MailReviewPage.qml";

// The message decoded on a worker: "subject", "fromName", "text", "html".
QVariantMap decodeRawEmailTexts(const QByteArray& raw);
ParsedEmailContent contentFromTexts(const QVariantMap& texts);

// The mail a pasted text stands in for.
MailDetail manualMail(const QString& trimmedText, const QDateTime& now);
// Each template with only the buy and sell words of its action map.
MailModel withBuySellActionsOnly(MailModel model);

struct MailReviewDeps {
  std::shared_ptr<MailApi> api;
  std::function<QCoro::Task<QList<MailModel>>()> readModels;
  std::shared_ptr<const MailReviewSaver> saver;
  // The asset dialog with a default currency; none when closed unsaved.
  std::function<QCoro::Task<std::optional<BookingAsset>>(QString currency)> openAssetForm;
  std::function<QString()> clipboardText;
  // An asset was found or created: every list of assets reloads.
  std::function<void()> assetsChanged;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  std::shared_ptr<PageNotifier> notifier;
};

class MailReviewViewModel final : public QObject {
  Q_OBJECT
  // "loading", "paste", "error", "empty", "result".
  Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
  Q_PROPERTY(bool manual READ manual CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString manualText READ manualText WRITE setManualText NOTIFY manualTextChanged)
  Q_PROPERTY(QString previewSubject READ previewSubject NOTIFY changed)
  Q_PROPERTY(QString previewSender READ previewSender NOTIFY changed)
  Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
  Q_PROPERTY(bool rawStored READ rawStored NOTIFY changed)
  Q_PROPERTY(QString noRawMessage READ noRawMessage NOTIFY changed)
  Q_PROPERTY(QStringList modelLabels READ modelLabels NOTIFY changed)
  Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
  Q_PROPERTY(int tradeCount READ tradeCount NOTIFY changed)
  Q_PROPERTY(int tradeIndex READ tradeIndex NOTIFY changed)
  Q_PROPERTY(QString candidateText READ candidateText NOTIFY changed)
  Q_PROPERTY(QStringList candidateLabels READ candidateLabels NOTIFY changed)
  Q_PROPERTY(QObject* form READ form NOTIFY formChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  // A mail page with an id, or a manual page without one.
  MailReviewViewModel(MailReviewDeps deps, std::optional<QString> mailId, QObject* bridge = nullptr,
                      QObject* parent = nullptr);
  ~MailReviewViewModel() override;

  QString bodyState() const;
  bool manual() const { return !mailId_; }
  QString title() const;
  QString errorText() const { return error_.value_or(QString()); }
  QString manualText() const { return manualText_; }
  void setManualText(const QString& text);
  QString previewSubject() const;
  QString previewSender() const;
  QString previewText() const;
  bool rawStored() const { return detail_ && detail_->rawStored; }
  QString noRawMessage() const;
  QStringList modelLabels() const;
  int modelIndex() const;
  const QList<MailModel>& models() const { return models_; }
  const std::optional<MailParseResult>& result() const { return result_; }
  const std::optional<ParsedEmailContent>& content() const { return content_; }
  int tradeCount() const { return result_ ? static_cast<int>(result_->trades.size()) : 0; }
  int tradeIndex() const { return tradeIndex_; }
  QString candidateText() const;
  QStringList candidateLabels() const;
  QObject* form() const { return form_; }
  MailBookingFormViewModel* bookingForm() const { return form_; }
  bool saving() const { return saving_; }
  QString saveLabel() const;
  QObject* bridge() const { return bridge_; }

  void setFeatures(bool extraTradeSides, bool advancedFields);
  void setAccounts(std::vector<BookingAccount> accounts);
  void setAssets(std::vector<BookingAsset> assets);

  Q_INVOKABLE void load();
  Q_INVOKABLE void parseManual();
  Q_INVOKABLE void reparse(int modelIndex);
  Q_INVOKABLE void selectTrade(int index);
  Q_INVOKABLE void resetManual();
  Q_INVOKABLE void pasteManual();
  Q_INVOKABLE void markRead();
  Q_INVOKABLE void save();
  Q_INVOKABLE void createAsset();
  Q_INVOKABLE void recognizeImage();
  // Back: in manual mode with a result it returns to the paste box (true);
  // false lets the page leave.
  Q_INVOKABLE bool handleBack();

  QCoro::Task<void> runLoad();
  QCoro::Task<void> runParseManual();
  QCoro::Task<void> runMarkRead();
  QCoro::Task<void> runSave();
  QCoro::Task<void> runCreateAsset();

 signals:
  void changed();
  void manualTextChanged();
  void formChanged();
  // Pop the page with a result.
  void closeRequested(bool result);

 private:
  MailParseResult parse(const MailDetail& mail, const std::optional<ParsedEmailContent>& content,
                        const QList<MailModel>& models, const MailModel* model) const;
  QCoro::Task<QList<MailModel>> allModels();
  void rebuildForm();
  void showError(const QString& message);

  MailReviewDeps deps_;
  std::optional<QString> mailId_;
  QObject* bridge_;
  std::optional<MailDetail> detail_;
  std::optional<ParsedEmailContent> content_;
  QList<MailModel> models_;
  std::optional<MailParseResult> result_;
  std::optional<MailModel> model_;
  int tradeIndex_ = 0;
  int formGeneration_ = 0;
  bool loading_ = true;
  bool saving_ = false;
  std::optional<QString> error_;
  QString manualText_;
  bool extraTradeSides_ = false;
  bool advancedFields_ = false;
  std::vector<BookingAccount> accounts_;
  std::vector<BookingAsset> assets_;
  QPointer<MailBookingFormViewModel> form_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QObject* makeMailReviewViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::mail
