#pragma once

// The recording every work plays: data/sample.mp3 (made by tools/make-sample-mp3), built
// into the program.

#include <string_view>

namespace brelloq::sample {

std::string_view SampleMp3();

}  // namespace brelloq::sample
