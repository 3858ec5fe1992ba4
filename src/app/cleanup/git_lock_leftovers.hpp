#pragma once
// At start: the Git lock files that the program's own Git left in the
// repositories of its workspaces and projects when the previous run was
// killed with it. Left in place, each made every later Git command there
// that needs the same lock fail. Only a lock written during the previous
// run is judged its Git's; the locks a creation cut short left where its
// Git ran (a folder no record may name yet) are the creation journal's, and
// go at the start that finds its row.

#include "platform/data_folder_lock.hpp"
#include "storage/engine/database.hpp"
#include "support/threads/owned_thread.hpp"

namespace brindlemoor::app {

// Removes the lock files git::remove_stale_git_locks judges left by the
// previous run and says on the standard error which it removed and which it
// left. The folders are read and each repository looked into on the returned
// thread, so that the first answer does not wait for it, and every Git
// command line of the program waits until it is done
// (git/common/start_lock_sweep.hpp). The thread must end before `database`
// goes. No thread, and no wait, when no program held the data folder before.
support::OwnedThread start_git_lock_leftovers_sweep(const storage::DatabaseHandle& database,
                                                    const platform::DataFolderLock& folder_lock);

}  // namespace brindlemoor::app
