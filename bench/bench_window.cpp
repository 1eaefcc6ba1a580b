// The window against the smallest Qt Quick window, side by side, started the
// same way as separate processes, offscreen and (when Xvfb is there) on an X
// server: time from process start to the first frame, resident memory one
// second later, and frames drawn and CPU used in two idle seconds after that.
// The launcher starts through its whole application entry, in two ways:
// preview mode (the home page, which has nothing moving), and a normal start
// with the demo's settings, against the demo release served over HTTPS on
// loopback with the demo's certificate (VH_LAUNCHER_FEED, VH_LAUNCHER_CA_FILE),
// so that the feed is fetched and the welcome page shown in the measured time.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    double firstFrameCpuMs = 0;
    double completeMs = 0;
    double completeCpuMs = 0;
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
    run.firstFrameCpuMs = values["frame_cpu_ms"];
    run.completeCpuMs = values.count("complete_cpu_ms") ? values["complete_cpu_ms"] : run.firstFrameCpuMs;
    run.rssMiB = values["rss"] / 1024.0;
    run.idleFrames = values["idle_frames"];
    run.idleCpuMs = values["idle_cpu_ms"];
    return run;
}

// Starts `argv` with its standard input and output on pipes; the child's
// standard input is `input` (the write end stays with us), and its output is
// read through `output`.
pid_t spawn(const std::vector<std::string> &argv, int *input, FILE **output)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0)
        return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *input = in[1];
    *output = fdopen(out[0], "r");
    return pid;
}

// The demo release on the loopback HTTPS host, with the demo's own
// certificate, for as long as the benchmark runs.
class DemoHost {
public:
    static const DemoHost &get()
    {
        static DemoHost host;
        return host;
    }
    bool ok() const { return m_port > 0; }
    std::string feed() const
    {
        return "https://127.0.0.1:" + std::to_string(m_port)
            + "/varnhold-project/varnhold/releases/download/v1/manifest.json";
    }
    const std::string &certificate() const { return m_certificate; }
    ~DemoHost()
    {
        if (m_input >= 0)
            close(m_input); // the host ends with its standard input
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        if (!m_folder.empty())
            (void)std::system(("rm -rf '" + m_folder + "'").c_str());
    }

private:
    DemoHost()
    {
        char folder[] = "/tmp/vh-bench-host-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string tls = m_folder + "/tls";
        const std::string command
            = "sh '" VH_TOOLS_DIR "/demo_run/demo_run.sh' '" VH_BINARY_DIR "' certificate '" + tls + "'";
        if (FILE *made = popen(command.c_str(), "r")) {
            char line[4096] = {};
            if (std::fgets(line, sizeof line, made))
                m_certificate = std::string(line, std::strcspn(line, "\n"));
            pclose(made);
        }
        if (m_certificate.empty())
            return;
        FILE *out = nullptr;
        m_pid = spawn({"python3", VH_TOOLS_DIR "/release_host/release_host.py", "--folder",
                          VH_BINARY_DIR "/demo-release", "--cert", m_certificate, "--key", tls + "/key.pem",
                          "--exit-with-stdin"},
            &m_input, &out);
        if (m_pid <= 0 || !out)
            return;
        int port = 0;
        if (std::fscanf(out, "PORT %d", &port) == 1)
            m_port = port;
        std::fclose(out);
    }
    std::string m_folder;
    std::string m_certificate;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_port = 0;
};

// One Xvfb for the whole run, when the machine has one, on a display number
// that the server itself finds free (-displayfd).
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
        if (m_out)
            std::fclose(m_out);
    }

private:
    XServer()
    {
        const char *xvfb = "/usr/bin/Xvfb";
        if (access(xvfb, X_OK) != 0)
            return;
        // Xvfb writes the number of the display it took to descriptor 1,
        // which spawn() makes our pipe, once it accepts connections.
        int input = -1;
        FILE *out = nullptr;
        m_pid = spawn(
            {xvfb, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, &input, &out);
        if (input >= 0)
            close(input);
        if (m_pid <= 0 || !out)
            return;
        // The pipe stays open while the server runs: a write to a closed
        // one would end it.
        m_out = out;
        int number = -1;
        if (std::fscanf(out, "%d", &number) == 1 && number >= 0)
            m_display = ":" + std::to_string(number);
    }
    pid_t m_pid = -1;
    FILE *m_out = nullptr;
    std::optional<std::string> m_display;
};

void windowAgainstMinimal(benchmark::State &state, bool onX, bool preview)
{
    std::vector<std::pair<std::string, std::string>> env;
    if (onX) {
        const auto &display = XServer::display();
        if (!display) {
            state.SkipWithError("no Xvfb on this machine");
            return;
        }
        // Each window on the render loop this display gives it, as on a
        // desktop without a GPU (Mesa's software OpenGL: the launcher draws
        // with the software scene graph on the basic loop).
        env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", *display}};
    } else {
        env = {{"QT_QPA_PLATFORM", "offscreen"}};
    }
    char root[] = "/tmp/vh-bench-window-XXXXXX";
    if (!mkdtemp(root)) {
        state.SkipWithError("no temporary root");
        return;
    }
    // A desktop session's runtime folder is a tmpfs of its own
    // (/run/user/UID): the single-instance lock and socket live there, and
    // on a disk the lock's flush would be timed instead of the launcher.
    char runtime[] = "/dev/shm/vh-bench-runtime-XXXXXX";
    const bool ownRuntime = access("/dev/shm", W_OK) == 0 && mkdtemp(runtime);
    if (ownRuntime)
        env.emplace_back("XDG_RUNTIME_DIR", runtime);
    auto launcherEnv = env;
    launcherEnv.insert(launcherEnv.end(), {{"VH_LAUNCHER_ROOT", root}, {"XDG_CONFIG_HOME", root}});
    if (preview) {
        launcherEnv.emplace_back("VH_LAUNCHER_PREVIEW", "current");
    } else {
        const DemoHost &host = DemoHost::get();
        if (!host.ok()) {
            state.SkipWithError("the demo host did not start");
            return;
        }
        launcherEnv.insert(launcherEnv.end(),
            {{"VH_LAUNCHER_FEED", host.feed()}, {"VH_LAUNCHER_CA_FILE", host.certificate()}});
    }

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
    if (ownRuntime)
        cleanup += std::string(" ") + runtime;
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
    // The same moments in CPU time of the whole process, all its threads.
    state.counters["first_frame_cpu_ms"] = median(launcher, &Run::firstFrameCpuMs);
    state.counters["minimal_first_frame_cpu_ms"] = median(minimal, &Run::firstFrameCpuMs);
    state.counters["first_frame_cpu_ratio"]
        = median(launcher, &Run::firstFrameCpuMs) / median(minimal, &Run::firstFrameCpuMs);
    state.counters["complete_cpu_ms"] = median(launcher, &Run::completeCpuMs);
    state.counters["complete_ratio"] = median(launcher, &Run::completeMs) / frameB;
    state.counters["rss_MiB"] = rssA;
    state.counters["minimal_rss_MiB"] = rssB;
    state.counters["rss_ratio"] = rssA / rssB;
    state.counters["idle_frames_2s"] = median(launcher, &Run::idleFrames);
    state.counters["idle_cpu_ms_2s"] = median(launcher, &Run::idleCpuMs);
}

} // namespace

BENCHMARK_CAPTURE(windowAgainstMinimal, offscreen_preview, false, true)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowAgainstMinimal, offscreen_start, false, false)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowAgainstMinimal, xvfb_preview, true, true)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(windowAgainstMinimal, xvfb_start, true, false)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
