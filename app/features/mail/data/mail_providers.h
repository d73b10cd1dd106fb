#pragma once

#include <memory>

#include "core/network/interceptors/network_providers.h"
#include "core/providers/providers.h"
#include "features/mail/data/mail_api.h"

namespace cindral {

// The one mailbox client, rebuilt with the application's HTTP client.
inline const Provider<std::shared_ptr<MailApi>> mailApiProvider{
    "mailApiProvider", [](Ref ref) { return std::make_shared<MailApi>(ref.watch(httpClientProvider)); }};

}  // namespace cindral
