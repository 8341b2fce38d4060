// The file layer every SQLite connection of ours goes through: SQLite's own
// Unix one, with two changes so that a commit answered as done is on the
// disk and one answered as failed is not visible afterwards.
//
// - A log or journal that a connection creates has its folder synced with
//   its first sync, and a failure there fails that sync (SQLite's own
//   folder sync ignores its errors, so a commit whose log could vanish in a
//   power cut would be answered as done).
// - When a sync of the write-ahead log fails, the frames written since the
//   last good sync are cut off again before the error goes up. SQLite then
//   answers the commit as failed, and a later connection's recovery would
//   otherwise still find those frames whole in the log and show the commit.
//   Every commit syncs the log (synchronous FULL: SQLite's default here, and
//   what the catalog sets), so what follows the last good sync is the
//   failing commit alone.
//
// Db::open_file installs it once, as the process's default.
#pragma once

namespace tarvo::sqlite {

void use_durable_vfs();

}  // namespace tarvo::sqlite
