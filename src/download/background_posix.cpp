#include "download/background.h"

#include <sys/resource.h>

namespace brelloq::download {

void RunInTheBackground() {
    // On Linux the nice value is the thread's own, and who 0 is the calling thread.
    constexpr int kBackgroundNice = 10;
    setpriority(PRIO_PROCESS, 0, kBackgroundNice);
}

}  // namespace brelloq::download
