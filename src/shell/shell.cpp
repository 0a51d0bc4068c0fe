/*
 * Assembles the program from the ports a front end supplies. It builds the core, then the row
 * actions and the saving from references into the core and the ports, and each window handler
 * forwards to one of these. Shutdown stops the saving before the core.
 */
#include "shell/shell.h"

#include "ports/program_texts.h"
#include "service/service_addresses.h"

namespace brelloq {

Text SampleHomepageAddress() {
    // The service's homepage mark followed by the sample singer's id.
    return service::HomepageAddressMark() + kSampleSingerId;
}

// Members are built in declaration order, so core_ exists before actions_ and saving_ take
// references from it. Everything reads options_, because the parameter `options` has already been
// moved from. saving_ gets its own copy of the HTTP options.
Shell::Shell(const ShellPorts& ports, ShellOptions options)
    : ports_(ports),
      options_(std::move(options)),
      core_(std::make_unique<Core>(ports.window, options_.http, options_.clock)),
      actions_(std::make_unique<RowActions>(RowActions::Parts{.window = ports.window,
                                                              .notices = core_->Notices(),
                                                              .http = core_->Http(),
                                                              .clock = core_->GetClock(),
                                                              .workers = core_->GetWorkers(),
                                                              .clipboard = ports.clipboard,
                                                              .player = ports.player,
                                                              .messages = ports.messages})),
      saving_(std::make_unique<WindowSaving>(WindowSaving::Parts{.window = ports.window,
                                                                 .notices = core_->Notices(),
                                                                 .clock = core_->GetClock(),
                                                                 .workers = core_->GetWorkers(),
                                                                 .messages = ports.messages,
                                                                 .folders = ports.folders,
                                                                 .record = core_->Pipeline().record,
                                                                 .http = options_.http})) {}

// Members are destroyed after this, in reverse order: saving_, actions_, then core_.
Shell::~Shell() {
    Shutdown();
}

// The saving is stopped first, so its worker is already ending when the core's shutdown waits for
// the workers.
void Shell::Shutdown() {
    saving_->Stop();
    core_->Shutdown();
}

void Shell::OnWindowCreated() {
    ports_.messages.Show(texts::Greeting(), texts::ForumHost());
    // Set only after Show returns, so the player gets the recording once the greeting is over.
    ports_.player.SetMediaAddress(options_.recordingAddress);
}

void Shell::OnStatusLabelClicked() {
    ports_.browser.Open(options_.forumAddress);
}

void Shell::OnFetchClicked() {
    // Qualified so that the free function is called: an unqualified name here would find this
    // member, which takes no arguments.
    brelloq::OnFetchClicked(core_->Pipeline());
}

void Shell::OnListDoubleClicked() {
    brelloq::OnListDoubleClicked(*actions_);
}

void Shell::OnCopyNameChosen() {
    brelloq::OnCopyNameChosen(*actions_);
}

void Shell::OnCopyAddressChosen() {
    brelloq::OnCopyAddressChosen(*actions_);
}

void Shell::OnSaveOneChosen() {
    saving_->OnSaveOneChosen();
}

void Shell::OnSaveAllChosen() {
    saving_->OnSaveAllChosen();
}

}  // namespace brelloq
