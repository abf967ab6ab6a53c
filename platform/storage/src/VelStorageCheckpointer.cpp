// The background checkpoint of a storage file's journal.
#include "VelStorageCheckpointer.h"

#include <pthread.h>
#include <sqlite3.h>

#include <system_error>

namespace {

// Held by a checkpoint step, and by fork() from before it forks until after
// (in the parent and in the child), so that no process is forked while a
// checkpoint thread is inside SQLite.
std::mutex& Gate() {
  static std::mutex* gate = new std::mutex();  // never destroyed: threads may outlive statics
  return *gate;
}

void LockGate() { Gate().lock(); }
void UnlockGate() { Gate().unlock(); }

void WatchForks() {
  static bool watched = (pthread_atfork(&LockGate, &UnlockGate, &UnlockGate), true);
  (void)watched;
}

}  // namespace

VelStorageCheckpointer::VelStorageCheckpointer(std::string path, bool fullSync)
    : _path(std::move(path)), _fullSync(fullSync) {
  WatchForks();
}

VelStorageCheckpointer::~VelStorageCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _wake.notify_one();
  if (_thread.joinable()) _thread.join();
}

void VelStorageCheckpointer::Grown(sqlite3* db, const char* name, int pages) {
  // A journal smaller than before started again from its beginning (all of
  // it was in the file): the counts start again too.
  if (pages < _askedAt) _askedAt = 0;
  if (pages < _writerAt) _writerAt = 0;
  if (pages - _askedAt >= kEveryPages) {
    _askedAt = pages;
    ++_requests;
    if (!_Signal()) {
      _writerAt = pages;
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      return;
    }
  }
  // The thread is far behind (it has no core to run on, or readers hold it
  // back): the writer copies what it can itself, as often as this.
  if (pages - _writerAt >= kWriterPages) {
    _writerAt = pages;
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

bool VelStorageCheckpointer::_Signal() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_failed) return false;
  if (!_thread.joinable()) {
    try {
      _thread = std::thread(&VelStorageCheckpointer::_Run, this);
    } catch (const std::system_error&) {
      _failed = true;
      return false;
    }
  }
  if (!_wanted) {
    _wanted = true;
    _wake.notify_one();
  }
  return true;
}

void VelStorageCheckpointer::_Run() {
  sqlite3* db = nullptr;
  {
    std::lock_guard<std::mutex> gate(Gate());
    // The file was checked by the writer's connection; this one only
    // checkpoints, and never writes a row.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(_path.c_str(), &db, flags, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, _fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      db = nullptr;
    }
  }
  if (!db) {
    std::lock_guard<std::mutex> lock(_mutex);
    _failed = true;  // the writer checkpoints itself from now on
    return;
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _wanted || _stopping; });
      if (_stopping) break;
      _wanted = false;
    }
    // Rounds until the journal is all in the file, so that the writer can
    // start it again from its beginning; bounded, as the writer goes on.
    for (int round = 0; round < 4; ++round) {
      int logged = 0, done = 0;
      int rc;
      {
        std::lock_guard<std::mutex> gate(Gate());
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &done);
      }
      if (rc != SQLITE_OK || done >= logged) break;
    }
  }
  std::lock_guard<std::mutex> gate(Gate());
  sqlite3_close(db);
}
