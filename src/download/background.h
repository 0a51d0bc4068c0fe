#pragma once

// Work that must not take the processor from the window: a saving's transfers, writes and
// syncs run below the window's thread's priority, so that the window's event loop is
// scheduled promptly however busy they are. One implementation per platform
// (background_posix.cpp, background_win.cpp).

namespace brelloq::download {

// Lowers the calling thread's scheduling priority. On Linux, threads it starts afterwards
// inherit it; on Windows they do not, so each thread of the work calls it.
void RunInTheBackground();

}  // namespace brelloq::download
