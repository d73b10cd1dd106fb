#!/usr/bin/env bash
# Installs what is missing, checks the layer rules of app/, builds everything
# and runs every test; then builds the data-layer tests (kernel, database,
# import, export, mail, sync) in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them, so the checks a Release build
# compiles out (assertions, the kernel result's thread-ownership check) run
# too.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
# The layer rules and function lengths first: a violation fails in seconds,
# before the build.
python3 tools/check_layers.py
python3 tools/function_lengths.py
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs" "$@"

sanitized=(
  tests_features_portfolio_domain_kernel tests_features_portfolio_domain_valuation tests_portfolio_domain_projection
  tests_core_database tests_core_database_new_york tests_core_database_daos tests_core_database_maintenance
  tests_features_import tests_features_export_data
  tests_features_mail_data tests_features_mail_store tests_features_mail_domain
  tests_features_sync_engine tests_features_sync_data_local tests_features_sync_data_apply
  tests_features_sync_data_gateway tests_features_sync_keys tests_features_sync_domain_local tests_features_sync_crypto
)
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCINDRAL_SANITIZE=ON -DCINDRAL_BUILD_BENCH=OFF
cmake --build build-sanitize --parallel "$jobs" --target "${sanitized[@]}"
pattern="^($(IFS='|'; echo "${sanitized[*]}"))\$"
ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" -R "$pattern"
