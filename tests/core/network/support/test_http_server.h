#pragma once
// Moved to tests/support so that every test folder can link it.
#include "support/test_http_server.h"
