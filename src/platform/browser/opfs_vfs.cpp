/*
 * Makes SQLite store its files through the browser's synchronous access handles. Installing
 * registers a VFS as the default; its open call looks the path up among the worker's handles and
 * passes unknown paths to the VFS that was the default before. A file opened here carries this
 * file's method table, so later reads, writes and locks come straight to it. Locks and the WAL
 * index live in maps keyed by path, shared by all connections of the module. A handle must be in
 * Module.brellowFiles before its path is opened.
 */
#include "platform/browser/opfs_vfs.h"

#include <emscripten.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite.h"

// The handles live in the worker's JavaScript: Module.brellowFiles maps a full path to a
// FileSystemSyncAccessHandle. Each function answers -1 for an I/O failure.
// clang-format off
EM_JS(int, opfs_handle, (const char* path), {
  const files = Module.brellowFiles || {};
  const name = UTF8ToString(path);
  if (!(name in files)) return -1;
  Module.brellowOpen = Module.brellowOpen || [];
  let id = Module.brellowOpen.indexOf(files[name]);
  if (id < 0) { id = Module.brellowOpen.length; Module.brellowOpen.push(files[name]); }
  return id;
});
// The subarray is a view of the module's memory, so the handle fills SQLite's buffer without a
// copy. Offsets travel as double because an int would end at 2 GiB; a double is exact up to 2^53.
EM_JS(int, opfs_read, (int id, void* buffer, int amount, double offset), {
  try {
    return Module.brellowOpen[id].read(HEAPU8.subarray(buffer, buffer + amount), {at: offset});
  } catch (e) { console.error("brellow: read failed", e); return -1; }
});
EM_JS(int, opfs_write, (int id, const void* buffer, int amount, double offset), {
  try {
    return Module.brellowOpen[id].write(HEAPU8.subarray(buffer, buffer + amount), {at: offset});
  } catch (e) { console.error("brellow: write failed", e); return -1; }
});
EM_JS(int, opfs_truncate, (int id, double size), {
  try { Module.brellowOpen[id].truncate(size); return 0; } catch (e) { console.error("brellow: truncate failed", e); return -1; }
});
EM_JS(int, opfs_flush, (int id), {
  try { Module.brellowOpen[id].flush(); return 0; } catch (e) { console.error("brellow: flush failed", e); return -1; }
});
EM_JS(double, opfs_size, (int id), {
  try { return Module.brellowOpen[id].getSize(); } catch (e) { console.error("brellow: size failed", e); return -1; }
});
// clang-format on

namespace brellow {
namespace {

// Null until installOpfsVfs has run, which also uses it to tell that the work is done.
sqlite3_vfs* memoryVfs = nullptr;  // the module's own (unix over its memory file system)

// Locks between the connections of this one module: one thread, but several connections, whose
// transactions SQLite keeps apart with them as it would between processes.
struct FileLocks {
  int shared = 0;                // connections holding SHARED or more
  // The address of the connection's OpfsFile, used only to compare identity and never
  // dereferenced.
  const void* writer = nullptr;  // the one at RESERVED, PENDING or EXCLUSIVE
  int writerLevel = SQLITE_LOCK_NONE;
};

// The WAL index: memory shared by the connections of this module, as -shm files are between
// processes; rebuilt from the WAL when the module starts.
struct SharedMemory {
  // Each region has its own allocation because SQLite keeps the pointers xShmMap hands out: the
  // vector may move its elements as it grows, but the regions stay where they are.
  std::vector<std::unique_ptr<char[]>> regions;
  int regionSize = 0;
  // Per lock slot, the number of connections holding it shared; `exclusive` names the single one
  // holding it alone.
  int shared[SQLITE_SHM_NLOCK] = {};
  const void* exclusive[SQLITE_SHM_NLOCK] = {};
  int users = 0;
};

std::map<std::string, FileLocks>& fileLocks() {
  static std::map<std::string, FileLocks> locks;
  return locks;
}
std::map<std::string, SharedMemory>& sharedMemory() {
  static std::map<std::string, SharedMemory> memory;
  return memory;
}

// SQLite allocates this as raw bytes and passes it around as sqlite3_file*, so `base` has to stay
// first. No constructor runs: xOpen must set each field, and the path is a plain pointer that
// xClose deletes.
struct OpfsFile {
  sqlite3_file base;
  int handle;
  int lockLevel;
  std::string* path;
  unsigned short sharedHeld;
  unsigned short exclusiveHeld;
  bool mapsMemory;
};

OpfsFile* opfs(sqlite3_file* f) { return reinterpret_cast<OpfsFile*>(f); }

// Frees only the path. The JavaScript handle stays open, and a later open of the same path gets it
// again.
int xClose(sqlite3_file* f) {
  OpfsFile* file = opfs(f);
  delete file->path;
  file->path = nullptr;
  return SQLITE_OK;
}

int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  const int got = opfs_read(opfs(f)->handle, buffer, amount, static_cast<double>(offset));
  if (got < 0) return SQLITE_IOERR_READ;
  // SQLite requires the missing part of a short read to be zeroed: 100 bytes read of 4096 leave
  // 3996 to clear. Past the end of a file this is an ordinary result, not a failure.
  if (got < amount) {
    std::memset(static_cast<char*>(buffer) + got, 0, static_cast<std::size_t>(amount - got));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

// A write that stores fewer bytes than asked counts as a failure, just like the -1 of an
// exception.
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  return opfs_write(opfs(f)->handle, buffer, amount, static_cast<double>(offset)) == amount ? SQLITE_OK
                                                                                            : SQLITE_IOERR_WRITE;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return opfs_truncate(opfs(f)->handle, static_cast<double>(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int xSync(sqlite3_file* f, int) { return opfs_flush(opfs(f)->handle) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC; }

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  const double s = opfs_size(opfs(f)->handle);
  if (s < 0) return SQLITE_IOERR_FSTAT;
  *size = static_cast<sqlite3_int64>(s);
  return SQLITE_OK;
}

// Raises a connection's lock without ever waiting; SQLite decides whether to retry after
// SQLITE_BUSY. One writer at RESERVED may coexist with readers. Say A and B both hold SHARED and A
// writes: `shared` is 2, so A's request for EXCLUSIVE stops at PENDING and reports busy. Once B
// unlocks, `shared` is 1, A's own, and the retry succeeds.
int xLock(sqlite3_file* f, int level) {
  OpfsFile* file = opfs(f);
  if (file->lockLevel >= level) return SQLITE_OK;
  FileLocks& locks = fileLocks()[*file->path];
  if (level == SQLITE_LOCK_SHARED) {
    if (locks.writer && locks.writerLevel >= SQLITE_LOCK_PENDING) return SQLITE_BUSY;
    ++locks.shared;
    file->lockLevel = SQLITE_LOCK_SHARED;
    return SQLITE_OK;
  }
  if (locks.writer && locks.writer != file) return SQLITE_BUSY;
  locks.writer = file;
  if (level == SQLITE_LOCK_RESERVED) {
    locks.writerLevel = file->lockLevel = SQLITE_LOCK_RESERVED;
    return SQLITE_OK;
  }
  // EXCLUSIVE waits at PENDING, which keeps new readers out, until the other readers are gone.
  if (locks.shared > 1) {
    locks.writerLevel = file->lockLevel = SQLITE_LOCK_PENDING;
    return SQLITE_BUSY;
  }
  locks.writerLevel = file->lockLevel = SQLITE_LOCK_EXCLUSIVE;
  return SQLITE_OK;
}

int xUnlock(sqlite3_file* f, int level) {
  OpfsFile* file = opfs(f);
  if (file->lockLevel <= level) return SQLITE_OK;
  FileLocks& locks = fileLocks()[*file->path];
  if (locks.writer == file) {
    locks.writer = nullptr;
    locks.writerLevel = SQLITE_LOCK_NONE;
  }
  // A writer kept its place in `shared` while it climbed, so stepping down to SHARED leaves the
  // count alone and only a full release lowers it.
  if (level == SQLITE_LOCK_NONE && file->lockLevel >= SQLITE_LOCK_SHARED) --locks.shared;
  file->lockLevel = level;
  return SQLITE_OK;
}

int xCheckReservedLock(sqlite3_file* f, int* reserved) {
  *reserved = fileLocks()[*opfs(f)->path].writer != nullptr;
  return SQLITE_OK;
}

// SQLITE_NOTFOUND tells SQLite that the request is not handled here, and it carries on with its
// default.
int xFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int xSectorSize(sqlite3_file*) { return 4096; }
// Zero promises nothing about atomic or ordered writes, so SQLite takes its full precautions when
// it journals and syncs.
int xDeviceCharacteristics(sqlite3_file*) { return 0; }

int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  OpfsFile* file = opfs(f);
  SharedMemory& shm = sharedMemory()[*file->path];
  // Counts the connection once, however many regions it maps, to balance the single decrement in
  // xShmUnmap.
  if (!file->mapsMemory) {
    file->mapsMemory = true;
    ++shm.users;
  }
  shm.regionSize = size;
  *out = nullptr;
  if (region >= static_cast<int>(shm.regions.size())) {
    // A null pointer with SQLITE_OK means that the region does not exist yet and the caller did
    // not ask to create it.
    if (!extend) return SQLITE_OK;
    while (static_cast<int>(shm.regions.size()) <= region) {
      auto memory = std::make_unique<char[]>(static_cast<std::size_t>(size));
      // SQLite expects new regions to be zeroed: a blank index header is what makes it rebuild the
      // index from the WAL.
      std::memset(memory.get(), 0, static_cast<std::size_t>(size));
      shm.regions.push_back(std::move(memory));
    }
  }
  *out = shm.regions[static_cast<std::size_t>(region)].get();
  return SQLITE_OK;
}

// Takes or releases `count` neighbouring slots for one connection. Taking is all or nothing: the
// first loop only checks, and the second changes the counts once no slot can refuse.
int xShmLock(sqlite3_file* f, int offset, int count, int flags) {
  OpfsFile* file = opfs(f);
  SharedMemory& shm = sharedMemory()[*file->path];
  // One bit per slot in the range: offset 3 and count 2 give 31 & ~7 = 24, which is bits 3 and 4.
  const auto mask = static_cast<unsigned short>(((1u << (offset + count)) - 1) & ~((1u << offset) - 1));
  if (flags & SQLITE_SHM_UNLOCK) {
    for (int i = offset; i < offset + count; ++i) {
      // Releases whatever this connection holds in the slot, shared or exclusive, whichever kind
      // the flags name. Slots it does not hold are left alone.
      if (file->sharedHeld & (1u << i)) --shm.shared[i];
      if (shm.exclusive[i] == file) shm.exclusive[i] = nullptr;
    }
    file->sharedHeld &= static_cast<unsigned short>(~mask);
    file->exclusiveHeld &= static_cast<unsigned short>(~mask);
    return SQLITE_OK;
  }
  for (int i = offset; i < offset + count; ++i) {
    if (shm.exclusive[i] && shm.exclusive[i] != file) return SQLITE_BUSY;
    // The connection's own shared hold must not stand in the way of its exclusive request.
    const int othersShared = shm.shared[i] - ((file->sharedHeld & (1u << i)) ? 1 : 0);
    if ((flags & SQLITE_SHM_EXCLUSIVE) && othersShared > 0) return SQLITE_BUSY;
  }
  for (int i = offset; i < offset + count; ++i) {
    if (flags & SQLITE_SHM_EXCLUSIVE) {
      shm.exclusive[i] = file;
    } else if (!(file->sharedHeld & (1u << i))) {
      ++shm.shared[i];
    }
  }
  if (flags & SQLITE_SHM_EXCLUSIVE)
    file->exclusiveHeld |= mask;
  else
    file->sharedHeld |= mask;
  return SQLITE_OK;
}

// Nothing to order here, since the connections run on one thread.
void xShmBarrier(sqlite3_file*) {}

int xShmUnmap(sqlite3_file* f, int) {
  OpfsFile* file = opfs(f);
  if (!file->mapsMemory) return SQLITE_OK;
  // Locks go first: the counts belong to the shared entry, and a hold left behind would block the
  // connections that still use it.
  xShmLock(f, 0, SQLITE_SHM_NLOCK, SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED);
  file->mapsMemory = false;
  auto& all = sharedMemory();
  auto it = all.find(*file->path);
  // The last connection's memory goes: the next one rebuilds the index from the WAL.
  if (it != all.end() && --it->second.users == 0) all.erase(it);
  return SQLITE_OK;
}

// Version 2 brings in the shared-memory methods that WAL needs. The two null entries belong to
// version 3, memory-mapped reading, which SQLite does not call at this version.
const sqlite3_io_methods kMethods = {
    2,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    nullptr,
    nullptr,
};

// Temporary files come without a name and go to the module's own VFS, as do paths without a
// handle. That VFS installs its own method table in `f`, so none of the functions above see such a
// file again.
int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  const int handle = name ? opfs_handle(name) : -1;
  if (handle < 0) return memoryVfs->xOpen(memoryVfs, name, f, flags, outFlags);
  OpfsFile* file = opfs(f);
  file->base.pMethods = &kMethods;
  file->handle = handle;
  file->lockLevel = SQLITE_LOCK_NONE;
  file->path = new std::string(name);
  file->sharedHeld = file->exclusiveHeld = 0;
  file->mapsMemory = false;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

// A handle's file cannot be removed while the handle is open: emptied, it counts as absent, as
// SQLite takes an empty journal or WAL to be none.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  const int handle = opfs_handle(name);
  if (handle < 0) return memoryVfs->xDelete(memoryVfs, name, syncDir);
  // The flush matters: in rollback-journal mode, deleting the journal is what commits, so the
  // emptied file has to reach storage before success is reported.
  return opfs_truncate(handle, 0) == 0 && opfs_flush(handle) == 0 ? SQLITE_OK : SQLITE_IOERR_DELETE;
}

// The counterpart of xDelete: a journal cut to 0 bytes answers 0 to the existence question, one of
// 512 bytes answers 1. Other questions get 1 for any path with a handle.
int xAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  const int handle = opfs_handle(name);
  if (handle < 0) return memoryVfs->xAccess(memoryVfs, name, flags, result);
  *result = flags == SQLITE_ACCESS_EXISTS ? opfs_size(handle) > 0 : 1;
  return SQLITE_OK;
}

// The name this produces is the one later looked up in Module.brellowFiles, so the keys there must
// have the same full form.
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return memoryVfs->xFullPathname(memoryVfs, name, size, out);
}
int xRandomness(sqlite3_vfs*, int size, char* out) { return memoryVfs->xRandomness(memoryVfs, size, out); }
int xSleep(sqlite3_vfs*, int micros) { return memoryVfs->xSleep(memoryVfs, micros); }
int xCurrentTime(sqlite3_vfs*, double* now) { return memoryVfs->xCurrentTime(memoryVfs, now); }
int xGetLastError(sqlite3_vfs*, int size, char* out) { return memoryVfs->xGetLastError(memoryVfs, size, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return memoryVfs->xCurrentTimeInt64(memoryVfs, now); }

}  // namespace

void installOpfsVfs() {
  // Static because SQLite keeps the pointer it is given at registration.
  static sqlite3_vfs vfs;
  if (memoryVfs) return;
  // The old default must be fetched before the new one is registered; afterwards this lookup would
  // return our own VFS, which would then delegate to itself without end.
  if (sqlite3_initialize() != SQLITE_OK || !(memoryVfs = sqlite3_vfs_find(nullptr)))
    throw StoreError("SQLite cannot start");
  vfs = {};
  vfs.iVersion = 2;
  // SQLite allocates this many bytes before xOpen has chosen a side, so the space must hold either
  // VFS's file structure.
  vfs.szOsFile = std::max(static_cast<int>(sizeof(OpfsFile)), memoryVfs->szOsFile);
  vfs.mxPathname = memoryVfs->mxPathname;
  vfs.zName = "opfs-handles";
  vfs.xOpen = xOpen;
  vfs.xDelete = xDelete;
  vfs.xAccess = xAccess;
  vfs.xFullPathname = xFullPathname;
  vfs.xRandomness = xRandomness;
  vfs.xSleep = xSleep;
  vfs.xCurrentTime = xCurrentTime;
  vfs.xGetLastError = xGetLastError;
  vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
  // The 1 makes it the default, so connections opened without naming a VFS use it.
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw StoreError("SQLite refused the browser's file system");
}

}  // namespace brellow
