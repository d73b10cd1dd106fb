#pragma once
// The typed confirmation of the two dangerous developer actions: the
// destructive button is usable only while the field, trimmed, equals the
// fixed word exactly (case matters). Deleting the cloud account also offers
// "delete local data too". Each instance answers once.

#include <QObject>
#include <QString>

namespace cindral::developer {

inline constexpr const char* kDeleteLocalDataWord = "SXDMXV_GYHEP";
inline constexpr const char* kDeleteCloudAccountWord = "GFYGYO_IDDTT";

// Whether the typed text confirms the word.
bool typedWordMatches(const QString& typed, const QString& word);

class TypedConfirmation : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
  Q_PROPERTY(bool offersDeleteLocal READ offersDeleteLocal CONSTANT)
  Q_PROPERTY(QString deleteLocalLabel READ deleteLocalLabel CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool deleteLocal READ deleteLocal WRITE setDeleteLocal NOTIFY changed)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

 public:
  enum class Kind { localData, cloudAccount };

  explicit TypedConfirmation(Kind kind, QObject* parent = nullptr);

  Kind kind() const { return kind_; }
  QString title() const;
  QString message() const;
  QString fieldLabel() const;
  QString confirmLabel() const;
  bool offersDeleteLocal() const { return kind_ == Kind::cloudAccount; }
  QString deleteLocalLabel() const;
  QString word() const;

  const QString& text() const { return text_; }
  void setText(const QString& text);
  bool deleteLocal() const { return deleteLocal_; }
  void setDeleteLocal(bool value);
  bool canConfirm() const { return typedWordMatches(text_, word()); }

  // Ignored while the word does not match.
  Q_INVOKABLE void confirm();
  // Cancel, a tap outside, Escape: all answer no.
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  void finished(bool confirmed);

 private:
  void finish(bool confirmed);
  Kind kind_;
  QString text_;
  bool deleteLocal_ = false;
  bool done_ = false;
};

}  // namespace cindral::developer
