// Brelloq: lists a singer's recordings on the service.

#include "qt/program.h"

int main(int argc, char** argv) {
    return brelloq::RunProgram(argc, argv, brelloq::DefaultProgramOptions());
}
