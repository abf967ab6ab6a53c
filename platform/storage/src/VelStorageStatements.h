// The statements a storage file runs on its element table, each prepared
// once (persistent) with bound parameters. Finalized only by the owner's
// explicit call before the connection closes: a connection inherited across
// fork() must not be touched, not even to finalize.
#ifndef VelStorageStatements_h
#define VelStorageStatements_h

#include <string>

#include "VelResult.h"

struct sqlite3;
struct sqlite3_stmt;

class VelStorageStatements {
 public:
  VelStorageStatements() = default;
  VelStorageStatements(const VelStorageStatements&) = delete;
  VelStorageStatements& operator=(const VelStorageStatements&) = delete;

  // Prepares every statement on `db`; a failure says why in `reason`.
  HRESULT Prepare(sqlite3* db, std::string* reason);
  void Finalize();

  sqlite3_stmt* find = nullptr;        // ?1 parent, ?2 name -> id, type, name, size
  sqlite3_stmt* insert = nullptr;      // ?1 parent, ?2 name, ?3 type, ?4 crc: an empty element
  sqlite3_stmt* insertData = nullptr;  // ?1 parent, ?2 name, ?3 crc, ?4 bytes: a stream with its bytes
  sqlite3_stmt* insertPair = nullptr;  // two such streams (?1-?4, ?5-?8) -> id, parent, name of each row made
  sqlite3_stmt* scan = nullptr;        // ?1 after -> id, type, name, size, parent of each row after, in id order
  sqlite3_stmt* load = nullptr;        // ?1 id -> type, crc, whether data is a blob, its size
  sqlite3_stmt* store = nullptr;       // ?1 crc, ?2 bytes, ?3 id
  sqlite3_stmt* verify = nullptr;      // ?1 id -> parent, name, type, size, read from the table itself
  sqlite3_stmt* child = nullptr;       // ?1 parent -> a row when some element is under it
  sqlite3_stmt* names = nullptr;       // -> the entries of the name index, the rows and the largest id
  // Transactions, prepared like the rest rather than parsed at each use.
  sqlite3_stmt* begin = nullptr;       // a deferred transaction: reads until its first write
  sqlite3_stmt* beginWrite = nullptr;  // a write transaction, its lock taken at once
  sqlite3_stmt* upgrade = nullptr;     // writes nothing: takes the write lock inside a read transaction
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;
};

#endif
