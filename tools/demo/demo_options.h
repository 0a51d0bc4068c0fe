#pragma once

// The demo's window against the sample service in the same process: its HTTP client
// reaches the service's name (changba.com) through connect-to mappings and trusts its
// certificate, so that every page and every recording's audio is served under the
// service's own name, as the real service serves them, and saving works as it does there.
// The player knows no mappings: it is handed the same audio on the service's plain port.

#include "qt/program.h"
#include "sample_service.h"

namespace brelloq {

// The sample service as the demo runs it: audio under the service's own name.
sample::SampleService::Options DemoServiceOptions();

// The program's options for the demo, on `service` (started).
ProgramOptions DemoOptions(const sample::SampleService& service);

// The address the player can reach for `address`: the service's name replaced by the
// plain port on loopback; any other address as it is.
Text DemoPlayerAddress(const Text& address, int httpPort);

}  // namespace brelloq
