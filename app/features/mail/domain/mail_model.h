#pragma once
// Mail templates ("parsing models"): how the extraction engine recognises
// the mails of one broker and where the trade values stand in them. User
// templates are stored as JSON; five are built in.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

namespace cindral {

struct MailFieldRule {
  QStringList labels;
  QStringList excludeLabels;
  QStringList patterns;

  static MailFieldRule fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
  bool operator==(const MailFieldRule&) const = default;
};

// Ordered text maps: the order is part of the template (the first matching
// action word wins).
using MailTextMap = QList<QPair<QString, QString>>;

struct MailModel {
  QString id;
  QString name = QStringLiteral("未命名模型");
  QStringList keywords;
  QStringList senderPatterns;
  QString defaultCurrency = QStringLiteral("USD");
  std::optional<QString> timezone;
  bool fallbackToEmailTime = true;
  QList<QPair<QString, MailFieldRule>> fields;
  MailTextMap actionMap;
  MailTextMap accountMap;
  bool isSystem = false;

  static MailModel fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
  static std::optional<MailModel> tryDecode(const QString& text);
  QString encode() const;
  // The rule of a field key, or none.
  const MailFieldRule* field(const QString& key) const;

  bool operator==(const MailModel&) const = default;
};

// The field keys the engine asks for and the editor offers, in order.
const QStringList& mailFieldCatalog();
// The engine's default action map (mail word to activity type key).
const MailTextMap& defaultMailActionMap();
// The five built-in templates.
const QList<MailModel>& systemMailModels();

}  // namespace cindral
