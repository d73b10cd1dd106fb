/*
 * Turns a flat category list into indented rows in three passes: split the records into roots and
 * children by parent id, grow a tree under each root, then walk the trees parent first. The
 * records stay in the caller's vector; nodes and rows hold pointers to them. Siblings keep their
 * input order.
 */
#include "features/taxonomy/presentation/category_tree.h"

#include <unordered_map>
#include <unordered_set>

namespace cindral::taxonomy {

namespace {

struct Node {
  const db::TaxonomyCategoryRecord* category;
  std::vector<Node> children;
};

using ChildMap = std::unordered_map<std::string, std::vector<const db::TaxonomyCategoryRecord*>>;

// Adds all direct children before descending, because push_back can move the elements and would
// break a reference the recursion holds.
void attach(Node& node, const ChildMap& children, std::unordered_set<std::string>& visited) {
  if (!visited.insert(node.category->id).second) return;  // met again: no children
  auto it = children.find(node.category->id);
  if (it == children.end()) return;
  for (const db::TaxonomyCategoryRecord* c : it->second) node.children.push_back(Node{c, {}});
  for (Node& child : node.children) attach(child, children, visited);
}

void flatten(const Node& node, int depth, std::vector<CategoryTreeRow>& out) {
  // A root A with child B and grandchild C gives A, B, C at depths 0, 1, 2, with hasChildren true,
  // true, false.
  out.push_back({node.category, depth, !node.children.empty()});
  for (const Node& child : node.children) flatten(child, depth + 1, out);
}

}  // namespace

std::vector<CategoryTreeRow> buildCategoryRows(const std::vector<db::TaxonomyCategoryRecord>& categories) {
  std::unordered_set<std::string> ids;
  for (const auto& c : categories) ids.insert(c.id);
  std::vector<Node> roots;
  ChildMap children;
  for (const auto& c : categories) {
    if (!c.parentId || c.parentId->empty() || !ids.contains(*c.parentId)) {
      roots.push_back(Node{&c, {}});
    } else {
      children[*c.parentId].push_back(&c);
    }
  }
  std::unordered_set<std::string> visited;
  for (Node& root : roots) attach(root, children, visited);
  std::vector<CategoryTreeRow> rows;
  for (const Node& root : roots) flatten(root, 0, rows);
  return rows;
}

}  // namespace cindral::taxonomy
