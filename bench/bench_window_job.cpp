// The window while a job runs, against the smallest Qt Quick window showing
// one spinner, side by side in one run, each a separate process started the
// same way: on an X server (Xvfb, which renders OpenGL in software and has no
// vertical sync) and offscreen. The launcher shows the page of a running
// install while an engine reports progress through the model
// (window/job_window.cpp).
//
// Per window: the frames it drew (Qt's render-loop log) and the CPU of the
// whole process over the measured stretch. A display shows at most 60 frames
// a second, so what a window costs there is its CPU per frame times the
// frames it asks for, at most 60 ("cpu_at_60_ms": milliseconds of CPU per
// second); "ratio_at_60" is the launcher's over the spinner window's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int settleMs = 1000;
constexpr int measureMs = 4000;

struct Busy {
    double frames = 0;
    double cpuMs = 0;
    double seconds = 0;
    bool software = false;
    bool ok = false;

    double fps() const { return frames / seconds; }
    double msPerFrame() const { return frames > 0 ? cpuMs / frames : cpuMs; }
    double cpuAt60() const { return msPerFrame() * std::min(fps(), 60.0); }
};

using Env = std::vector<std::pair<std::string, std::string>>;

Busy runOnce(const char *program, const Env &env)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::map<std::string, double> values;
    if (FILE *out = fdopen(pipeFds[0], "r")) {
        char name[64];
        double value = 0;
        while (std::fscanf(out, "%63s %lf", name, &value) == 2)
            values[name] = value;
        std::fclose(out);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Busy busy;
    busy.ok
        = WIFEXITED(status) && WEXITSTATUS(status) == 0 && values.count("frames") && values["seconds"] > 0;
    busy.frames = values["frames"];
    busy.cpuMs = values["cpu_ms"];
    busy.seconds = values["seconds"];
    busy.software = values["software"] != 0;
    return busy;
}

// One Xvfb for the whole run, on a display number the server picks itself
// among the free ones.
class XServer {
public:
    static const std::optional<std::string> &display()
    {
        static XServer server;
        return server.m_display;
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    XServer()
    {
        const char *xvfb = "/usr/bin/Xvfb";
        int fds[2];
        if (access(xvfb, X_OK) != 0 || pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number once it accepts connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
        std::fprintf(stderr, "Xvfb on %s\n", m_display.value_or("nothing").c_str());
    }
    pid_t m_pid = -1;
    std::optional<std::string> m_display;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void busyWindowAgainstSpinner(benchmark::State &state, bool onX)
{
    Env env {{"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
        {"VH_BENCH_SETTLE_MS", std::to_string(settleMs)}, {"VH_BENCH_MEASURE_MS", std::to_string(measureMs)}};
    if (onX) {
        const auto &display = XServer::display();
        if (!display) {
            state.SkipWithError("no Xvfb on this machine");
            return;
        }
        env.insert(env.end(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", *display}});
    } else {
        env.insert(env.end(), {{"QT_QPA_PLATFORM", "offscreen"}});
    }
    char root[] = "/tmp/vh-bench-busy-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary root");
        return;
    }
    Env launcherEnv = env;
    launcherEnv.insert(launcherEnv.end(),
        {{"VH_LAUNCHER_ROOT", root}, {"VH_LAUNCHER_PREVIEW", "working"}, {"XDG_CONFIG_HOME", root}});

    std::vector<Busy> launcher;
    std::vector<Busy> spinner;
    for (auto _ : state) {
        const Busy a = runOnce(VH_BENCH_JOB_WINDOW, launcherEnv);
        const Busy b = runOnce(VH_BENCH_SPINNER_WINDOW, env);
        if (!a.ok || !b.ok) {
            state.SkipWithError("a window program failed");
            break;
        }
        launcher.push_back(a);
        spinner.push_back(b);
    }
    const std::string cleanup = std::string("rm -rf ") + root;
    (void)std::system(cleanup.c_str());
    if (launcher.empty())
        return;
    const auto each = [](const std::vector<Busy> &runs, auto field) {
        std::vector<double> values;
        for (const Busy &run : runs)
            values.push_back(field(run));
        return median(values);
    };
    std::vector<double> ratios;
    for (size_t i = 0; i < launcher.size(); ++i)
        ratios.push_back(launcher[i].cpuAt60() / spinner[i].cpuAt60());
    state.counters["fps"] = each(launcher, [](const Busy &r) { return r.fps(); });
    state.counters["ms_per_frame"] = each(launcher, [](const Busy &r) { return r.msPerFrame(); });
    state.counters["cpu_pct"] = each(launcher, [](const Busy &r) { return r.cpuMs / r.seconds / 10; });
    state.counters["cpu_at_60_ms"] = each(launcher, [](const Busy &r) { return r.cpuAt60(); });
    state.counters["spinner_fps"] = each(spinner, [](const Busy &r) { return r.fps(); });
    state.counters["spinner_ms_per_frame"] = each(spinner, [](const Busy &r) { return r.msPerFrame(); });
    state.counters["spinner_cpu_pct"] = each(spinner, [](const Busy &r) { return r.cpuMs / r.seconds / 10; });
    state.counters["spinner_cpu_at_60_ms"] = each(spinner, [](const Busy &r) { return r.cpuAt60(); });
    state.counters["ratio_at_60"] = median(ratios);
    state.counters["software"] = launcher.front().software ? 1 : 0;
    state.counters["spinner_software"] = spinner.front().software ? 1 : 0;
}

} // namespace

BENCHMARK_CAPTURE(busyWindowAgainstSpinner, xvfb, true)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(busyWindowAgainstSpinner, offscreen, false)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
