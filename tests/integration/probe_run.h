// One run of the real main program in a fresh program folder with the host probe plug-in
// (tests/support/plugins/hostprobe*.cpp) in its sys\Plugins: it starts the program, waits for
// the probe to be ready, has the probe run scenarios and reads their checks from the journal,
// and closes the program at the end (ending it by its handle when it does not close).
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "programrun.h"
#include "support.h"

namespace tolvatest {

class ProbeRun {
public:
    struct Options {
        std::vector<std::string> scenarios;  // what the probe may be asked to run, in this order
        bool maps = false;                   // open the demo town and the test's own town
        const char* probe = "hostprobe";     // hostprobe_beside beside the real history plug-in
        // More for the program folder before the program starts (real plug-ins, settings).
        std::function<bool(ProgramFolder& folder, std::string* why)> prepare;
    };
    explicit ProbeRun(const Options& options);
    ~ProbeRun();
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    bool Started() const { return started_; }
    // It started, but a scenario that did not end made the test end it.
    bool Dead() const { return dead_; }
    const std::string& Why() const { return why_; }  // what went wrong

    struct Result {
        bool ended = false;             // the scenario wrote its end line
        std::string failure;            // why there was none
        std::vector<std::string> checks;  // "check <scenario> <name> ok|FAIL <detail>"
        std::vector<std::string> notes;
    };
    Result Run(const std::string& scenario, DWORD timeoutMs = 90000);
    bool Running() const;

    // Every line of the journal.
    std::vector<std::string> Lines() const;

private:
    bool Layout(std::string* why);
    bool Start(std::string* why);
    void Stop();
    std::string ChildWindows() const;
    bool Crashed() const;

    Options options_;
    ProgramFolder folder_;
    std::string journal_;
    ProgramProcess process_;
    HWND main_ = nullptr;
    HWND probe_ = nullptr;
    bool started_ = false;
    bool dead_ = false;
    std::string why_;
};

// A preparation that copies a built plug-in (its file name in the program's sys\Plugins) into the
// folder and stores the login of the simulator at 127.0.0.1:port as the program's own.
std::function<bool(ProgramFolder& folder, std::string* why)> WithPluginAndLogin(const char* plugin, unsigned port,
                                                                             const char* user, const char* password);
// The same with several plug-ins.
std::function<bool(ProgramFolder& folder, std::string* why)> WithPluginsAndLogin(
    std::initializer_list<const char*> plugins, unsigned port, const char* user, const char* password);

// The run the tests share: starting one kind ends the other, so that one program runs at a time.
ProbeRun& SharedRun(bool maps);
// Ends the shared run (at the end of the test program).
void EndSharedRun();

// Runs a scenario in the shared run and turns every failed check into a test failure.
void ExpectScenario(bool maps, const char* scenario, DWORD timeoutMs = 90000);

// Every check of a run of its own passed: it ended, made checks and none failed.
void ExpectAllPassed(const ProbeRun::Result& r);

// The names the probe's scenario tables hold.
extern const char* const kBareScenarios[];
extern const char* const kMapScenarios[];

}  // namespace tolvatest
