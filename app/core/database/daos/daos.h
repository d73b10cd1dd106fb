#pragma once
// The ten data-access objects of a database, each reached by its accessor:
//
//   auto accounts = co_await accountDao(db).getAll();                 // UI thread
//   co_await db->transaction([dao = activityDao(db)](DatabaseSession& s) {
//     dao.upsert(s, activity);                                        // joins the transaction
//     ...                                                             // the outbox record
//   });
//
// An object is a small value bound to the database that made it; after a
// database swap take the objects of the new database.

#include "core/database/daos/account_dao.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/platform_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
