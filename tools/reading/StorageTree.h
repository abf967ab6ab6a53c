// The tree of storages rebuilt from element rows read in id order (a
// storage's row always comes before its children's): each storage's path,
// and, for rows whose parent cannot be read, the storage named after that
// parent under "Recovered" that takes them, so that no row is dropped.
#ifndef StorageTree_h
#define StorageTree_h

#include <cstdint>
#include <string>
#include <unordered_map>

#include "VelOmyStorageHandler.h"

class StorageTree {
 public:
  // The top storage that takes the rows whose parent is lost.
  static constexpr const char* kRecovered = "Recovered";

  struct Node {
    int64_t id = 0;         // the element's id (0 for the root); the lost parent's for a recovered one
    std::string path;       // "" for the root, "Messages/", "Recovered/17/"
    bool messages = false;  // the top "Messages" storage: its streams are records
    bool recovered = false; // made for a lost parent
    VelOmyStorageHandler* out = nullptr;  // the copy's storage, for the caller
  };

  StorageTree();
  ~StorageTree();
  StorageTree(const StorageTree&) = delete;
  StorageTree& operator=(const StorageTree&) = delete;

  // The storage that holds the children of `parent`; `made` tells whether it
  // was just made for a lost parent.
  Node& Holder(int64_t parent, bool* made);
  // Adds the storage `id` named `name` under `holder`.
  Node& Add(int64_t id, const char* name, size_t nameSize, Node& holder);
  // The node of "Recovered" itself, made on first use.
  Node& RecoveredTop();

  // Every node, for the caller to release what it keeps in `out`.
  template <class F>
  void ForEach(F f) {
    for (auto& entry : _nodes) f(entry.second);
    for (auto& entry : _lost) f(entry.second);
    if (_top) f(*_top);
    f(_root);
  }

 private:
  Node _root;
  Node* _top = nullptr;
  std::unordered_map<int64_t, Node> _nodes;  // storages by id
  std::unordered_map<int64_t, Node> _lost;   // recovered storages by the lost parent's id
};

#endif
