#pragma once
// The indented rows of one taxonomy card: roots in the given order (a
// category whose parent is not in the list is a root), each followed by its
// descendants depth first. Categories that only reach each other through a
// parent cycle have no root and are left out; the build never loops.

#include <string>
#include <vector>

#include "core/database/tables/taxonomy_category_records.h"

namespace cindral::taxonomy {

struct CategoryTreeRow {
  const db::TaxonomyCategoryRecord* category = nullptr;
  int depth = 0;
  bool hasChildren = false;
};

// The rows point into `categories`, which must outlive them.
std::vector<CategoryTreeRow> buildCategoryRows(const std::vector<db::TaxonomyCategoryRecord>& categories);

}  // namespace cindral::taxonomy
