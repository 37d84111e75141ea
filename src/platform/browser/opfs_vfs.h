#pragma once

// SQLite's files in the browser's origin-private file system, through the synchronous access
// handles that the page's dedicated worker opened before the module started (opening one is
// asynchronous, SQLite's calls are not). Files without such a handle stay in the module's memory
// file system.

namespace brellow {

// Registers the file system as SQLite's default; once, before the first connection. Throws
// StoreError when SQLite refuses it.
void installOpfsVfs();

}  // namespace brellow
