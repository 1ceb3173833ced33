// SPDX-License-Identifier: MIT
// Failure injection for tests of the write path and of the undo: the steps at which the
// writer and the undo ask a hook set by a test, which may fail the step, act on the file as
// another program would, or end the process as a crash would.
#pragma once

#include <functional>
#include <string>

namespace velmora::files {

// Failure injection for tests of the write path. When a hook is set, the writer asks it at
// each step named here; a non-zero errno value makes that step fail with that error, except
// at kRemoveOld and kFinish, where it leaves the run's files as a crash there would. The hook
// may also act on the file (append to it, remove it) to play another program, or end the
// process to play a crash.
//   kExamine      in Stage, before the chapter is looked at
//   kCreateTemp   before the file for the new content is created
//   kWriteTemp    before the new content is written to it
//   kFlush        before the group's flush
//   kLink         in Commit, after the chapter was checked, before the new content gets a name
//   kRename       before the new content is swapped with the chapter
//   kKeepOld      with a backup, before the old content gets its name in the backup
//   kSwap         the swap itself (ENOTSUP plays a file system that cannot swap)
//   kRemoveOld    after the swap, before the old content is removed
//   kRecord       before the record of an in-place rewrite is written
//   kWriteInPlace after each piece (1 MiB) of an in-place rewrite: the chapter is then torn
//   kFinish       after an in-place rewrite, before its record and copy are removed
//   kFlushFolder  after the swaps, before each folder that took new content is flushed
//   kCompare      before a chapter let go during its cleaning (32 MiB and more) is compared
//                 with its file to tell whether it is unchanged; a fault counts as a change
// and in an undo (files/backup.h), where a fault leaves things as a crash there would:
//   kPutBack      before a chapter's old content is put back
//   kDropKept     after a chapter's old file took its name back, before the backup's name goes
//   kFlushFolder  before the folder the chapters were put back in is flushed
//   kDropBackup   before a folder's backup of the run is removed
// Not meant for concurrent use: set it in a test, clear it (nullptr) afterwards.
enum class WriteStep {
  kExamine,
  kCreateTemp,
  kWriteTemp,
  kFlush,
  kLink,
  kRename,
  kKeepOld,
  kSwap,
  kRemoveOld,
  kRecord,
  kWriteInPlace,
  kFinish,
  kFlushFolder,
  kPutBack,
  kDropKept,
  kDropBackup,
  kCompare,
};
using WriteFaultHook = std::function<int(WriteStep step, const std::string& path)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

// The injected error for a step, or 0: what the writer and the undo ask at each step.
int InjectedFault(WriteStep step, const std::string& path);

}  // namespace velmora::files
