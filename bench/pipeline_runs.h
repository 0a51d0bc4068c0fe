#pragma once

// The runs the whole-fetch benchmark times: the program's fetch on a warm Core in this
// process, curl making the same requests, and the program's first fetch in a fresh process.

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline_bench.h"
#include "sample_service.h"

namespace pipeline_bench {

struct ProgramRun {
    double ms = 0;
    double toFirstRowMs = 0;  // homepage, walk, decoding, replacements, name matching
    double namesMs = 0;       // name column: rows appended and filled
    double workIdsMs = 0;     // work-id column
    double formatsMs = 0;     // format column and the run's end
    std::uint64_t clientConnections = 0;
    int serviceConnections = 0;
    int requests = 0;
    long rssBeforeKb = 0;
    long peakKb = 0;
    long minorFaults = 0;  // the whole process: the run and the service's answers
    bool ok = false;
};

// One fetch on a new Core, from the click to the last column filled; checked against
// `expected` and against the number of requests.
ProgramRun RunProgram(brelloq::sample::SampleService& service,
                      const brelloq::CurlHttpClient::Options& options,
                      const std::vector<BenchWindow::Row>& expected, bool peakReset);

struct CurlRun {
    double ms = 0;
    int serviceConnections = 0;
    int requests = 0;
    long minorFaults = 0;         // the curl process's own
    long serviceMinorFaults = 0;  // this process's, the service answering
    bool ok = false;
};

// curl's command line for the same requests over kept-alive connections.
std::vector<std::string> CurlArguments(const brelloq::sample::SampleService& service);
// One curl process making them.
CurlRun RunCurl(brelloq::sample::SampleService& service, const std::vector<std::string>& args);

// In a fresh process (this program, started with --first-fetch-child and the client's
// options): one fetch, from the click; prints its milliseconds, or -1 when the list is wrong.
int FirstFetchChild(int argc, char** argv);
// Starts this program again for one first fetch; its milliseconds, or a negative number.
double RunFirstFetch(const brelloq::sample::SampleService& service);

}  // namespace pipeline_bench
