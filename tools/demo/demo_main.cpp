// brelloq-demo: the program's window against the sample service, so that everything
// works offline: fetching, previewing, copying and saving. The sample service runs in this
// process on loopback and serves everything under the service's own name
// (demo_options.h).

#include <cstdio>
#include <exception>

#include "demo_options.h"
#include "qt/program.h"
#include "sample_service.h"

int main(int argc, char** argv) {
    brelloq::sample::SampleService service(brelloq::DemoServiceOptions());
    try {
        service.LoadFixtures(BRELLOQ_FIXTURES_DIR);
        service.Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brelloq-demo: %s\n", error.what());
        return 1;
    }
    return brelloq::RunProgram(argc, argv, brelloq::DemoOptions(service));
}
