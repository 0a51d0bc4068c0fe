/*
 * Lowers only the calling thread's priority, one step below normal.
 */
#include "download/background.h"

#include <windows.h>

namespace brelloq::download {

void RunInTheBackground() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace brelloq::download
