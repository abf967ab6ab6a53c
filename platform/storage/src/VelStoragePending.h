// The streams made in this process whose rows are not in the file yet: a new
// stream gets its row with its first write-back, in the same transaction, so
// that recording a stream costs one transaction, not two. Until then a
// stream is known by a provisional id below 0, mapped to its row id once
// the row is in the file.
#ifndef VelStoragePending_h
#define VelStoragePending_h

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VelStoragePending {
 public:
  struct Stream {
    int64_t key;  // the provisional id, below 0
    int64_t parent;
    std::string name;
  };

  bool Empty() const { return _streams.empty(); }
  size_t Size() const { return _streams.size(); }
  const Stream& At(size_t index) const { return _streams[index]; }

  // The stream `name` under `parent` made and not yet in the file, or null.
  const Stream* Find(int64_t parent, const std::string& name) const;
  // Adds a stream in the order made; answers its provisional id.
  int64_t Add(int64_t parent, const std::string& name);
  // The index of the stream of provisional id `key` from `from` on, or Size().
  size_t IndexOf(int64_t key, size_t from) const;
  // The row id of `id` (a provisional id until its row is in the file).
  int64_t RowId(int64_t id) const;
  // Drops the stream of provisional id `key`: it will never be written.
  void Forget(int64_t key);
  // Drops what is kept of provisional id `key` once its stream, in the file,
  // is let go: the map holds only the streams open, never one per stream
  // ever made.
  void Drop(int64_t key) { _rowIds.erase(key); }
  // After a commit: the rows `made` (provisional id -> row id), the first
  // `consumed` streams of which are now in the file.
  void Made(const std::map<int64_t, int64_t>& made, size_t consumed);

 private:
  std::vector<Stream> _streams;
  std::map<int64_t, int64_t> _rowIds;  // provisional id -> row id, once in the file
  int64_t _nextKey = -1;
};

#endif
