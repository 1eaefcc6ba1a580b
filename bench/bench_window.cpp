// The window against the smallest Qt Quick window, side by side, started the
// same way as separate processes, offscreen and (when Xvfb is there) on an X
// server: time from process start to the first frame, resident memory one
// second later, and frames drawn and CPU used in two idle seconds after that.
// The launcher shows the home page of preview mode, which has nothing moving.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

struct Run {
    double firstFrameMs = 0;
    double completeMs = 0;
    double rssMiB = 0;
    double idleFrames = 0;
    double idleCpuMs = 0;
    bool ok = false;
};

// Starts `program` with `env` added, reads its probe lines, waits for it.
Run runOnce(const char *program, const std::vector<std::pair<std::string, std::string>> &env)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const long long started = monotonicNanoseconds();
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
    Run run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && values.count("frame") && values.count("rss");
    run.firstFrameMs = (values["frame"] - double(started)) / 1e6;
    // A window made in one go is complete with its first frame.
    run.completeMs
        = values.count("complete") ? (values["complete"] - double(started)) / 1e6 : run.firstFrameMs;
    run.rssMiB = values["rss"] / 1024.0;
    run.idleFrames = values["idle_frames"];
    run.idleCpuMs = values["idle_cpu_ms"];
    return run;
}

// One Xvfb for the whole run, when the machine has one.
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
        if (access(xvfb, X_OK) != 0)
            return;
        const std::string name = ":" + std::to_string(90 + getpid() % 500);
        m_pid = fork();
        if (m_pid == 0) {
            execl(xvfb, xvfb, name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                static_cast<char *>(nullptr));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + name.substr(1);
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            usleep(50'000);
        if (access(socket.c_str(), F_OK) == 0)
            m_display = name;
    }
    pid_t m_pid = -1;
    std::optional<std::string> m_display;
};

void windowAgainstMinimal(benchmark::State &state, bool onX)
{
    std::vector<std::pair<std::string, std::string>> env;
    if (onX) {
        const auto &display = XServer::display();
        if (!display) {
            state.SkipWithError("no Xvfb on this machine");
            return;
        }
        env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", *display}, {"QSG_RENDER_LOOP", "threaded"}};
    } else {
        env = {{"QT_QPA_PLATFORM", "offscreen"}};
    }
    char root[] = "/tmp/vh-bench-window-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary root");
        return;
    }
    auto launcherEnv = env;
    launcherEnv.insert(launcherEnv.end(),
        {{"VH_LAUNCHER_ROOT", root}, {"VH_LAUNCHER_PREVIEW", "current"}, {"XDG_CONFIG_HOME", root}});

    std::vector<Run> launcher;
    std::vector<Run> minimal;
    for (auto _ : state) {
        const Run a = runOnce(VH_BENCH_LAUNCHER_WINDOW, launcherEnv);
        const Run b = runOnce(VH_BENCH_MINIMAL_WINDOW, env);
        if (!a.ok || !b.ok) {
            state.SkipWithError("a window program failed");
            break;
        }
        launcher.push_back(a);
        minimal.push_back(b);
        state.SetIterationTime(a.firstFrameMs / 1e3);
    }
    std::string cleanup = std::string("rm -rf ") + root;
    (void)std::system(cleanup.c_str());
    if (launcher.empty())
        return;
    const auto median = [](std::vector<Run> runs, double Run::*field) {
        std::sort(runs.begin(), runs.end(), [&](const Run &x, const Run &y) { return x.*field < y.*field; });
        return runs[runs.size() / 2].*field;
    };
    const double frameA = median(launcher, &Run::firstFrameMs);
    const double frameB = median(minimal, &Run::firstFrameMs);
    const double rssA = median(launcher, &Run::rssMiB);
    const double rssB = median(minimal, &Run::rssMiB);
    state.counters["first_frame_ms"] = frameA;
    state.counters["minimal_first_frame_ms"] = frameB;
    state.counters["first_frame_ratio"] = frameA / frameB;
    // The launcher's first frame shows the backdrop; the frame with every
    // view of the page on it follows.
    state.counters["complete_ms"] = median(launcher, &Run::completeMs);
    state.counters["complete_ratio"] = median(launcher, &Run::completeMs) / frameB;
    state.counters["rss_MiB"] = rssA;
    state.counters["minimal_rss_MiB"] = rssB;
    state.counters["rss_ratio"] = rssA / rssB;
    state.counters["idle_frames_2s"] = median(launcher, &Run::idleFrames);
    state.counters["idle_cpu_ms_2s"] = median(launcher, &Run::idleCpuMs);
}

} // namespace

BENCHMARK_CAPTURE(windowAgainstMinimal, offscreen, false)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowAgainstMinimal, xvfb, true)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
