#include "features/portfolio/domain/valuation/value_diagnostics.h"

namespace cindral::kernel {

const std::shared_ptr<const ValueDiagnostics>& ValueDiagnostics::none() {
  static const auto empty = std::make_shared<const ValueDiagnostics>();
  return empty;
}

std::uint32_t ValueDiagnostics::intern(std::string_view text) {
  if (auto it = index_.find(text); it != index_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  index_.emplace(texts_.back(), id);
  return id;
}

const std::string& ValueDiagnostics::text(std::uint32_t id) const {
  static const std::string kEmpty;
  return id == kNoText ? kEmpty : texts_[id];
}

DiagnosticCode ValueDiagnostics::code(std::size_t i) const {
  switch (entries_[i].kind) {
    case Kind::orphanAsset: return DiagnosticCode::orphanAsset;
    case Kind::missingQuote: return DiagnosticCode::missingQuote;
    case Kind::staleQuote: return DiagnosticCode::staleQuote;
    case Kind::basisUnknown: return DiagnosticCode::basisUnknown;
    default: return DiagnosticCode::missingFx;
  }
}

DiagnosticSeverity ValueDiagnostics::severity(std::size_t i) const {
  return entries_[i].kind == Kind::staleQuote ? DiagnosticSeverity::info : DiagnosticSeverity::warning;
}

KernelDiagnostic ValueDiagnostics::at(std::size_t i) const {
  const Entry& e = entries_[i];
  KernelDiagnostic d;
  d.code = code(i);
  d.severity = severity(i);
  const KernelDate day = KernelDate::fromEpochDay(e.day);
  d.date = day;
  const std::string& account = text(e.account);
  if (e.asset != kNoText) d.assetId = text(e.asset);
  namespace m = messages;
  switch (e.kind) {
    case Kind::cashFx: d.message = m::missingCashFx(account, day, text(e.a), text(e.b)); break;
    case Kind::liabilityFx: d.message = m::missingLiabilityFx(account, day, text(e.a), text(e.b)); break;
    case Kind::orphanAsset: d.message = m::orphanAssetPosition(text(e.asset)); break;
    case Kind::cashPositionFx: d.message = m::missingCashPositionFx(account, day, text(e.a), text(e.b)); break;
    case Kind::missingQuote: d.message = m::missingQuoteValue(account, text(e.a), day); break;
    case Kind::staleQuote:
      d.message = m::staleQuote(account, text(e.a), KernelDate::fromEpochDay(e.extra), e.day - e.extra);
      break;
    case Kind::positionFx: d.message = m::missingPositionFx(account, day, text(e.a), text(e.b)); break;
    case Kind::basisUnknown: d.message = m::basisUnknownValue(account, text(e.a), day); break;
    case Kind::costFx: d.message = m::missingCostFx(account, day, text(e.a), text(e.b)); break;
    case Kind::baseFx: d.message = m::missingBaseFx(account, day, text(e.a), text(e.b)); break;
    case Kind::flowFx:
      d.message = m::missingFlowFx(account);
      d.activityId = account;
      d.accountId = text(static_cast<std::uint32_t>(e.extra));
      return d;
  }
  d.accountId = account;
  return d;
}

void ValueDiagnostics::appendTo(Diagnostics& out) const {
  out.reserve(out.size() + entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(at(i));
}

Diagnostics ValueDiagnostics::toList() const {
  Diagnostics out;
  appendTo(out);
  return out;
}

void ValueDiagnostics::addAccountDay(Kind kind, std::string_view accountId, KernelDate day, std::string_view from,
                                     std::string_view to) {
  entries_.push_back(Entry{kind, intern(accountId), kNoText, intern(from), intern(to), day.epochDay(), 0});
}

void ValueDiagnostics::addAsset(Kind kind, std::string_view accountId, KernelDate day, std::string_view assetId,
                                std::string_view symbolOrFrom, std::string_view to) {
  Entry e{kind, intern(accountId), intern(assetId), kNoText, kNoText, day.epochDay(), 0};
  if (kind != Kind::orphanAsset) e.a = intern(symbolOrFrom);
  if (kind == Kind::cashPositionFx || kind == Kind::positionFx || kind == Kind::costFx) e.b = intern(to);
  entries_.push_back(e);
}

void ValueDiagnostics::addStaleQuote(std::string_view accountId, KernelDate day, std::string_view assetId,
                                     std::string_view symbol, KernelDate quoteDay) {
  entries_.push_back(
      Entry{Kind::staleQuote, intern(accountId), intern(assetId), intern(symbol), kNoText, day.epochDay(),
            quoteDay.epochDay()});
}

void ValueDiagnostics::addFlowFx(std::string_view activityId, std::string_view accountId, KernelDate day) {
  entries_.push_back(Entry{Kind::flowFx, intern(activityId), kNoText, kNoText, kNoText, day.epochDay(),
                           static_cast<std::int32_t>(intern(accountId))});
}

void ValueDiagnostics::append(const ValueDiagnostics& other) {
  entries_.reserve(entries_.size() + other.entries_.size());
  auto re = [&](std::uint32_t id) { return id == kNoText ? kNoText : intern(other.texts_[id]); };
  for (const Entry& e : other.entries_) {
    Entry c = e;
    c.account = re(e.account);
    c.asset = re(e.asset);
    c.a = re(e.a);
    c.b = re(e.b);
    if (e.kind == Kind::flowFx) c.extra = static_cast<std::int32_t>(re(static_cast<std::uint32_t>(e.extra)));
    entries_.push_back(c);
  }
}

}  // namespace cindral::kernel
