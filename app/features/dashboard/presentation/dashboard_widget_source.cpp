/*
 * Checks a widget instance against the registry and packs what QML needs to draw it into one map.
 * buildMap rebuilds an instance from the map form that dashboardInstanceMap produces and hands it
 * to build. There dashboardUnsupportedReason decides first: only an instance that passes gets a
 * component and perhaps a view model from the view table, any other gets a reason text. The table
 * is read on each build, so a kind has to be registered before its widget is built.
 */
#include "features/dashboard/presentation/dashboard_widget_source.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/localization/language_follow.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/holdings_preview_data.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The value is wrapped in a one-element array because a QJsonDocument is built around an array or
// object, not a bare scalar: 5 is parsed as "[5]" and at(0) takes the 5 out again. If parsing
// fails the array is empty, at(0) is undefined and the result is an invalid QVariant.
QVariant jsonToVariant(const Json& value) {
  return QJsonDocument::fromJson(QByteArray::fromStdString("[" + value.dump() + "]")).array().at(0).toVariant();
}

// The way back uses the same one-element array. Invalid and null variants become JSON null, and
// the parse runs with exceptions off, so text that cannot be read also ends as null instead of
// throwing.
Json variantToJson(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return nullptr;
  const QByteArray text = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
  const Json parsed = Json::parse(text.toStdString(), nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed[0] : Json();
}

// The text is looked up at the moment of the call, so it is in the language current when the
// widget is built.
QString reasonText(DashboardUnsupportedReason reason) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (reason) {
    case DashboardUnsupportedReason::unknownType:
      return t.dashboardUnsupportedWidget();
    case DashboardUnsupportedReason::newerSchema:
      return t.dashboardUnsupportedSchema();
    case DashboardUnsupportedReason::unknownSize:
      return t.dashboardUnsupportedSize();
  }
  return {};
}

}  // namespace

// The order sets which reason wins: an unknown kind with schemaVersion 2 reports unknownType,
// while a known kind with version 2 reports newerSchema even if its size is unknown too. Version 1
// and anything lower pass the schema check.
std::optional<DashboardUnsupportedReason> dashboardUnsupportedReason(const DashboardWidgetRegistry& registry,
                                                                     const DashboardWidgetInstance& instance) {
  if (!registry.find(instance.type)) return DashboardUnsupportedReason::unknownType;
  if (instance.schemaVersion > 1) return DashboardUnsupportedReason::newerSchema;
  if (!instance.knownSize()) return DashboardUnsupportedReason::unknownSize;
  return std::nullopt;
}

// buildMap reads these same keys back, so a key renamed here has to be renamed there as well.
QVariantMap dashboardInstanceMap(const DashboardWidgetInstance& i) {
  QVariantMap m;
  m.insert(QStringLiteral("id"), q(i.id));
  m.insert(QStringLiteral("kind"), q(i.type));
  m.insert(QStringLiteral("schemaVersion"), i.schemaVersion);
  m.insert(QStringLiteral("size"), q(i.size));
  m.insert(QStringLiteral("x"), static_cast<qlonglong>(i.x));
  m.insert(QStringLiteral("y"), static_cast<qlonglong>(i.y));
  // A missing accent or data source keeps its key with an empty QVariant, which buildMap turns
  // back into none.
  m.insert(QStringLiteral("accentColor"), i.accentColor ? QVariant(q(*i.accentColor)) : QVariant());
  m.insert(QStringLiteral("dataSource"), i.dataSource ? jsonToVariant(*i.dataSource) : QVariant());
  m.insert(QStringLiteral("props"), jsonToVariant(i.props));
  m.insert(QStringLiteral("updatedAt"), q(formatDashboardTime(i.updatedAt)));
  return m;
}

// Neither the scope nor the registry is copied or owned; both must outlive this object.
DashboardWidgetSource::DashboardWidgetSource(ProviderContainer* scope, const DashboardWidgetRegistry& registry,
                                             QObject* parent)
    : QObject(parent), scope_(scope), registry_(registry) {}

// The result has the same five keys whatever happens. For an unsupported instance the component is
// empty and the view model null, while context and title are still filled so that the card can
// name the widget.
QVariantMap DashboardWidgetSource::build(const DashboardWidgetInstance& instance, bool preview, bool editing,
                                         QObject* owner, const DashboardWidgetPreviewData* previewData,
                                         const std::string& baseCurrency) {
  QVariantMap out;
  QVariantMap context = dashboardInstanceMap(instance);
  context.insert(QStringLiteral("editing"), editing);
  context.insert(QStringLiteral("preview"), preview);
  context.insert(QStringLiteral("baseCurrency"), q(baseCurrency));
  const DashboardWidgetDefinition* definition = registry_.find(instance.type);
  // A kind without a definition or a title function shows its raw type string.
  const QString title = definition && definition->title ? definition->title(AppLocalizations::of()) : q(instance.type);
  context.insert(QStringLiteral("title"), title);
  out.insert(QStringLiteral("kindTitle"), title);
  const auto reason = dashboardUnsupportedReason(registry_, instance);
  out.insert(QStringLiteral("unsupported"), reason ? reasonText(*reason) : QString());
  QString component;
  QObject* viewModel = nullptr;
  if (!reason) {
    const DashboardWidgetView* view = dashboardWidgetView(instance.type);
    // The first character is tested, so a line registered with "" counts as having no view. The
    // pointer itself must not be null.
    component = view && *view->component ? QString::fromLatin1(view->component) : QString();
    // A non-empty component implies that view is not null, which is why view is not tested again
    // here.
    if (!component.isEmpty() && view->viewModel && scope_) {
      DashboardWidgetBuildContext ctx;
      ctx.instance = instance;
      ctx.size = instance.sizeOrMedium();
      ctx.editing = editing;
      ctx.preview = preview;
      ctx.baseCurrency = baseCurrency;
      // Without a clock, now keeps the default that the context gives it.
      if (clock_) ctx.now = clock_();
      viewModel = view->viewModel(*scope_, ctx, previewData, owner);
      // A widget stays on screen while the user picks another language.
      followLanguageChanges(viewModel);
    }
    // This is reached only for a supported instance, so a known kind without a view gets the
    // fallback page. An unsupported one keeps the empty component and is told apart by its reason
    // text.
    if (component.isEmpty()) component = QString::fromLatin1(kUnavailableWidgetViewUrl);
  }
  out.insert(QStringLiteral("component"), component);
  out.insert(QStringLiteral("viewModel"), QVariant::fromValue(viewModel));
  out.insert(QStringLiteral("context"), context);
  return out;
}

// Keys missing from the map get defaults: schema version 1, size medium, position 0, 0. The
// instance is then built without preview data and with build's default base currency.
QVariantMap DashboardWidgetSource::buildMap(const QVariantMap& map, bool preview, bool editing, QObject* owner) {
  DashboardWidgetInstance i;
  i.id = map.value(QStringLiteral("id")).toString().toStdString();
  i.type = map.value(QStringLiteral("kind")).toString().toStdString();
  i.schemaVersion = map.value(QStringLiteral("schemaVersion"), 1).toInt();
  i.size = map.value(QStringLiteral("size"), QStringLiteral("medium")).toString().toStdString();
  i.x = map.value(QStringLiteral("x")).toLongLong();
  i.y = map.value(QStringLiteral("y")).toLongLong();
  const QVariant accent = map.value(QStringLiteral("accentColor"));
  if (accent.isValid() && !accent.isNull()) i.accentColor = accent.toString().toStdString();
  const QVariant source = map.value(QStringLiteral("dataSource"));
  if (source.isValid() && !source.isNull()) i.dataSource = variantToJson(source);
  const Json props = variantToJson(map.value(QStringLiteral("props")));
  // Props are forced to be an object: a missing value, null or an array becomes {}, so code
  // reading props by key has an object to look in.
  i.props = props.is_object() ? props : Json::object();
  // A missing or unreadable time leaves updatedAt at its default instead of failing the whole
  // build.
  if (const auto t = parseDashboardTime(map.value(QStringLiteral("updatedAt")).toString().toStdString())) i.updatedAt = *t;
  return build(i, preview, editing, owner);
}

}  // namespace cindral::dashboard
