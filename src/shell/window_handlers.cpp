#include "shell/window_handlers.h"

#include "shell/shell.h"

namespace brelloq {

WindowHandlers HandlersOf(Shell& shell) {
    return {
        // The greeting waits until the window is on the screen: the box would otherwise be
        // built before the window is mapped, and hold it up.
        .firstPainted = [&shell] { shell.OnWindowCreated(); },
        .fetchClicked = [&shell] { shell.OnFetchClicked(); },
        .statusLabelClicked = [&shell] { shell.OnStatusLabelClicked(); },
        .listDoubleClicked = [&shell] { shell.OnListDoubleClicked(); },
        .copyNameChosen = [&shell] { shell.OnCopyNameChosen(); },
        .copyAddressChosen = [&shell] { shell.OnCopyAddressChosen(); },
        .saveOneChosen = [&shell] { shell.OnSaveOneChosen(); },
        .saveAllChosen = [&shell] { shell.OnSaveAllChosen(); },
    };
}

}  // namespace brelloq
