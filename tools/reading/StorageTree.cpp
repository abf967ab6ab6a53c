// The rebuilt tree of storages.
#include "StorageTree.h"

StorageTree::StorageTree() = default;
// Only the top recovered node is allocated on its own; the other nodes are members or sit in the
// maps. The `out` pointers stay the caller's to release.
StorageTree::~StorageTree() { delete _top; }

StorageTree::Node& StorageTree::RecoveredTop() {
  if (!_top) {
    _top = new Node;
    _top->path = std::string(kRecovered) + "/";
    _top->recovered = true;
  }
  return *_top;
}

StorageTree::Node& StorageTree::Holder(int64_t parent, bool* made) {
  *made = false;
  if (parent == 0) return _root;
  auto found = _nodes.find(parent);
  if (found != _nodes.end()) return found->second;
  auto lost = _lost.find(parent);
  if (lost != _lost.end()) return lost->second;
  *made = true;
  // References into an unordered_map survive later inserts, so a returned node stays usable while
  // others are added.
  Node& node = _lost[parent];
  node.id = parent;
  node.path = RecoveredTop().path + std::to_string(parent) + "/";
  node.recovered = true;
  return node;
}

StorageTree::Node& StorageTree::Add(int64_t id, const char* name, size_t nameSize, Node& holder) {
  const std::string text(name, nameSize);
  Node& node = _nodes[id];
  node.id = id;
  node.path = holder.path + text + "/";
  // Comparing addresses keeps a deeper or recovered "Messages" from being flagged.
  node.messages = &holder == &_root && text == "Messages";
  node.recovered = holder.recovered;
  return node;
}
