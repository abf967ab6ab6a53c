// The line of write-backs of one storage file.
#include "VelStorageCommitQueue.h"

HRESULT VelStorageCommitQueue::Submit(const VelStorageWriteBackItem* items, size_t count, Writer* writer) {
  Request request;
  request.items = items;
  request.count = count;
  std::unique_lock<std::mutex> lock(_mutex);
  _line.push_back(&request);
  request.wake.wait(lock, [&] { return request.done || (!_writing && _line.front() == &request); });
  if (request.done) return request.result;  // written in a batch led by another caller

  // First in line: write everything waiting now, this request first; then
  // what came meanwhile, a few batches at most: this thread is at work
  // already, where a sleeping one woken to write them would start later.
  _writing = true;
  for (int round = 0; round < kBatchesPerLeader && !_line.empty(); ++round) {
    std::vector<Request*> batch(_line.begin(), _line.end());
    lock.unlock();
    writer->WriteBatch(batch.data(), batch.size());
    lock.lock();
    for (size_t i = 0; i < batch.size(); ++i) {
      _line.pop_front();
      batch[i]->done = true;
      if (batch[i] != &request) batch[i]->wake.notify_one();
    }
  }
  _writing = false;
  if (!_line.empty()) _line.front()->wake.notify_one();
  return request.result;
}
