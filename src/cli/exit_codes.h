#pragma once

// What brelloq-cli's exit code says (the README has the table).

namespace brelloq::cli::exit_code {

constexpr int kListed = 0;       // also: every audio recording saved
constexpr int kNotAllSaved = 1;  // download: some recording could not be saved; list: the
                                 // list could not be written out
constexpr int kAddressWrong = 2;
constexpr int kNoSuchUser = 3;      // the homepage answered, but is no singer's page
constexpr int kIncomplete = 4;      // some song-list pages failed: the list may not be whole
constexpr int kUnreachable = 5;     // the homepage request got no answer at all
constexpr int kFolderUnusable = 6;  // download: nothing can be written in the folder
constexpr int kNothingChosen = 7;   // --items and --match chose no recording of the list
constexpr int kUsage = 64;          // the command line is wrong: nothing was asked of the service
constexpr int kInterrupted = 130;   // download: stopped by Ctrl-C; .part files kept

}  // namespace brelloq::cli::exit_code
