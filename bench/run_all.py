#!/usr/bin/env python3
"""Runs the benchmarks and writes the table of docs/PERFORMANCE.md.

    bench/run-all.sh [--build DIR] [--only NAME,...] [--no-run] [--out DIR]

Each benchmark program of BUILD/bench (the figures table below names them)
writes its results as JSON into OUT (default BUILD/bench-results); then the
table between the markers of docs/PERFORMANCE.md is written anew from all the
results in OUT, with the date, the machine and its load. --only runs just the
named programs and keeps the others' earlier results; --no-run only writes the
table. A figure whose benchmark did not run says so instead of keeping an old
number.

To add a figure: add a Row to FIGURES (its program, the words of the table
and a function that turns the results into the figure text)."""

import argparse
import datetime
import json
import os
import platform
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(SOURCE, "docs", "PERFORMANCE.md")
BEGIN = "<!-- figures: written by bench/run-all.sh -->"
END = "<!-- end of figures -->"


class Missing(Exception):
    pass


class Results:
    """The results of one program: its benchmarks by run name."""

    def __init__(self, data):
        self.runs = {}
        for entry in data.get("benchmarks", []):
            if entry.get("run_type", "iteration") == "iteration":
                self.runs[entry.get("run_name", entry["name"])] = entry
        self.context = data.get("context", {})

    def get(self, prefix):
        for name, entry in self.runs.items():
            if name == prefix or name.startswith(prefix + "/"):
                if entry.get("error_occurred"):
                    raise Missing(f"{prefix}: {entry.get('error_message', 'failed')}")
                return entry
        raise Missing(f"{prefix} did not run")


def seconds(entry):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "n/a"


class Row:
    """One line of the table. `only` is a benchmark filter (a regular
    expression of Google Benchmark's --benchmark_filter) when the figure needs
    just some of the program's benchmarks; a program runs the union of its
    rows' filters, or all of its benchmarks when none of its rows names one."""

    def __init__(self, program, work, peer, goal, figure, only=None):
        self.program, self.work, self.peer, self.goal, self.figure = program, work, peer, goal, figure
        self.only = only


# --- the figures ------------------------------------------------------------

def hash_figure(r):
    ours, peer = r.get("hashVhctl"), r.get("hashOpenssl")
    a, b = ours["bytes_per_second"] / 1e9, peer["bytes_per_second"] / 1e9
    return f"{a:.2f} vs {b:.2f} GB/s, {ratio(a, b)}"


def filelist_figure(arg):
    def figure(r):
        a, b = seconds(r.get(f"filelistVhctl/{arg}")), seconds(r.get(f"filelistFindXargs/{arg}"))
        return f"{a * 1e3:.1f} vs {b * 1e3:.1f} ms, {ratio(b, a)}"
    return figure


def unpack_figure(r):
    parts = []
    for arg in (0, 1):
        a, b = seconds(r.get(f"unpackPacks/{arg}")), seconds(r.get(f"unpackBsdtar/{arg}"))
        parts.append(f"{a:.2f} vs {b:.2f} s, {ratio(b, a)}")
    return " / ".join(parts)


def engine_figure(mode):
    def figure(r):
        ours = r.get(f"throughEngineRun/{mode}")["events_per_second"]
        peer = r.get(f"toNull/{mode}")["events_per_second"]
        if mode == "burst":
            return f"{ours / 1e6:.2f} M lines/s ({peer / 1e6:.1f} M/s to /dev/null)"
        return f"{ours / 1e3:.0f}k vs {peer / 1e3:.0f}k lines/s, {ratio(ours, peer)}"
    return figure


DOWNLOAD_SIDES = (("libcurl", "libcurl"), ("qt", "Qt's stack"))


def download_figure(medium):
    """Both HTTP stacks of the launcher against curl, each ratio the median
    of its pairs with curl's runs of the same iteration."""
    def figure(r):
        e = r.get(f"download{medium}")
        parts = []
        for side, label in DOWNLOAD_SIDES:
            parts.append(f"{label}: {e[side + '_MBps']:.0f} vs {e['curl_MBps']:.0f} MB/s, "
                         f"{e[side + '_speed_ratio']:.2f}x; CPU {e[side + '_cpu_s']:.2f} vs "
                         f"{e['curl_cpu_s']:.2f} s, {e[side + '_cpu_ratio']:.2f}x; peak RSS "
                         f"{e[side + '_peak_rss_MiB']:.1f} MiB")
        return "; ".join(parts) + f" (curl {e['curl_peak_rss_MiB']:.1f} MiB)"
    return figure


def download_floor_figure(results):
    """What a client that verifies as it downloads pays at least: curl's CPU
    for the same transfer plus SHA-256 of the same bytes at openssl's speed
    (bench_packs' hash, one process, the same machine)."""
    def figure(r):
        e = r.get("downloadTmpfs")
        size = e["size_GiB"] * 2**30
        sha = results("bench_packs").get("hashOpenssl")["bytes_per_second"]
        floor = e["curl_cpu_s"] + size / sha
        return (f"curl {e['curl_cpu_s']:.2f} s + SHA-256 of {size / 2**30:.1f} GiB at {sha / 1e9:.2f} GB/s "
                f"{size / sha:.2f} s = {floor:.2f} s, {ratio(floor, e['curl_cpu_s'])} of curl's CPU")
    return figure


def packroad_figure(r):
    e = r.get("packRoad")
    return (f"{e['wall_s']:.2f} vs {e['peer_wall_s']:.2f} s, {e['speed_ratio']:.2f}x; CPU {e['cpu_s']:.2f} vs "
            f"{e['peer_cpu_s']:.2f} s, {e['cpu_ratio']:.2f}x; peak RSS {e['peak_rss_MiB']:.1f} MiB "
            f"(peer {e['peer_peak_rss_MiB']:.1f}); packs {e['pack_MB']:.0f} MB")


def slow_disk_figure(r):
    parts = []
    for arg, (_, label) in ((1, DOWNLOAD_SIDES[0]), (0, DOWNLOAD_SIDES[1])):
        parts.append(f"{label}: peak RSS {r.get(f'downloadSlowDisk/{arg}')['peak_rss_MiB']:.1f} MiB")
    return "; ".join(parts)


def window_start_figure(where):
    def figure(r):
        e = r.get(f"windowAgainstMinimal/{where}")
        cpu = (f" (CPU {e['first_frame_cpu_ms']:.1f} vs {e['minimal_first_frame_cpu_ms']:.1f} ms, "
               f"{e['first_frame_cpu_ratio']:.2f}x)") if "first_frame_cpu_ms" in e else ""
        return (f"first frame {e['first_frame_ms']:.1f} vs {e['minimal_first_frame_ms']:.1f} ms, "
                f"{e['first_frame_ratio']:.2f}x{cpu}; RSS {e['rss_MiB']:.1f} vs {e['minimal_rss_MiB']:.1f} MiB, "
                f"{e['rss_ratio']:.2f}x; idle 2 s: {e['idle_frames_2s']:.0f} frames, "
                f"{e['idle_cpu_ms_2s']:.1f} ms CPU")
    return figure


def busy_window_figure(where):
    def figure(r):
        e = r.get(f"busyWindowAgainstSpinner/{where}")
        backend = "software backend" if e["software"] else "OpenGL"
        return (f"{e['cpu_at_60_ms']:.0f} vs {e['spinner_cpu_at_60_ms']:.0f} ms CPU a second at 60 frames/s, "
                f"{e['ratio_at_60']:.2f}x ({backend}: {e['fps']:.0f} frames/s at {e['ms_per_frame']:.2f} ms, "
                f"{e['cpu_pct']:.1f}% CPU; spinner window {e['spinner_fps']:.0f} frames/s at "
                f"{e['spinner_ms_per_frame']:.2f} ms, {e['spinner_cpu_pct']:.1f}% CPU)")
    return figure


def model_flood_figure(r):
    e = r.get("ModelEventFlood")
    return (f"{e['ratio']:.2f}x of the bare child ({e['model_s']:.2f} vs {e['bare_s']:.2f} s); "
            f"longest GUI gap {e['gap_max_ms']:.1f} ms, 99th percentile {e['gap_p99_ms']:.1f} ms")


def estimate_figure(run):
    """The six runs of bench_estimate, one row per run number: per pace, the
    share of shown estimates within 25 % and 50 % of the time really left,
    the share of the job's time (after its first 10 %) with an estimate, and
    the rounded text's share within the run's goal."""
    def figure(r):
        parts = []
        for pace, name in ((20, "x0.2"), (100, "x1"), (500, "x5")):
            e = r.get(f"EstimateTruth/pace_pct:{pace}/run:{run}")
            parts.append(f"{name}: {e['within_25'] * 100:.0f} / {e['within_50'] * 100:.0f} % within 25 / 50 %, "
                         f"shown {e['shown_share'] * 100:.0f} % of the time, text {e['text_within'] * 100:.0f} % "
                         f"within goal (largest error before the last 5 %: {e['err_max_95']:.2f})")
        return "; ".join(parts)
    return figure


def gui_gap_figure(r):
    parts = []
    for arg, company in ((0, "beside programs waiting on named pipes"), (1, "beside 2,000 processes")):
        e = r.get(f"JobGaps/processes:{arg}")
        gaps = ", ".join(f"{job} {e['gap_' + job + '_ms']:.0f}"
                         for job in ("install", "update", "repair", "revert", "remove"))
        parts.append(f"{company}: {gaps} ms")
    return "; ".join(parts)


def build_figures(results):
    return [
        Row("bench_packs", "SHA-256 of one large file", "`openssl dgst -sha256`", "", hash_figure,
            "hash"),
        Row("bench_packs", "file list, 20,000 files, 1.5 GB",
            "`find -print0 | xargs -0 -P<cores> -n256 openssl dgst -sha256`", ">= 1.0x", filelist_figure(0),
            "filelist"),
        Row("bench_packs", "file list, 20,000 empty files", "same", ">= 1.0x", filelist_figure(1)),
        Row("bench_packs", "unpack 971 MB (351 files) with its file list and marks, ext4 / tmpfs",
            "`bsdtar -xzf`", ">= 0.95x", unpack_figure, "unpack"),
        Row("bench_engine", "engine events, burst", "the engine writing to /dev/null", ">= 2 M lines/s",
            engine_figure("burst"), "Run|toNull"),
        Row("bench_engine", "engine events, flushed per line", "same", ">= 0.95x", engine_figure("engine")),
        Row("bench_download", "2 GiB download over loopback HTTPS, ext4", "`curl -o`",
            ">= 0.95x, CPU <= 1.5x, RSS <= 64 MiB", download_figure("Ext4")),
        Row("bench_download", "same, tmpfs", "same", "same", download_figure("Tmpfs")),
        Row("bench_download", "CPU floor of a download that verifies as it arrives", "`curl -o`", "",
            download_floor_figure(results)),
        Row("bench_download", "download, writer held to 200 MiB/s", "", "<= 64 MiB", slow_disk_figure),
        Row("bench_packroad", "pack road (`vhctl packs ensure`: fetch, verify, unpack), 1 GiB pack, nginx, ext4",
            "`curl -o` then `bsdtar -xzf`", ">= 1.0x, RSS <= 64 MiB", packroad_figure),
        Row("bench_window", "window start, offscreen, preview mode",
            "a minimal Qt Quick window started the same way", "first frame <= 1.2x, RSS <= 1.4x",
            window_start_figure("offscreen_preview")),
        Row("bench_window", "window start, offscreen, normal start with the demo's settings", "same", "same",
            window_start_figure("offscreen_start")),
        Row("bench_window", "window start, Xvfb, preview mode", "same", "same", window_start_figure("xvfb_preview")),
        Row("bench_window", "window start, Xvfb, normal start with the demo's settings", "same", "same",
            window_start_figure("xvfb_start")),
        Row("bench_window_job", "window during a job, Xvfb (engine phase, 100 progress lines/s)",
            "a minimal Qt Quick window with one spinner", "<= 1.5x at 60 frames/s", busy_window_figure("xvfb")),
        Row("bench_window_job", "window during a job, offscreen", "same", "", busy_window_figure("offscreen")),
        Row("bench_model", "1,000,000 engine lines through the model", "the child writing to /dev/null",
            ">= 0.9x", model_flood_figure, "ModelEventFlood"),
        Row("bench_estimate", "time-left estimate, first run (nothing measured), demo engine at x0.2, x1, x5",
            "the time really left", "every estimate within 50 %", estimate_figure(1)),
        Row("bench_estimate", "time-left estimate, second run (the first run's record)", "same",
            "every estimate within 25 %", estimate_figure(2)),
        Row("bench_gui_gap", "longest GUI-thread gap of each demo job (install, update, repair, revert, remove)",
            "", "< 50 ms each", gui_gap_figure),
    ]


# --- the machine --------------------------------------------------------------

def machine():
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    memory = f", {int(line.split()[1]) / 2**20:.0f} GiB"
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores{memory}, Linux {platform.release()}"


def load():
    try:
        return " ".join(f"{x:.1f}" for x in os.getloadavg())
    except OSError:
        return "unknown"


# --- running and writing ------------------------------------------------------

HEADLESS = {"bench_model", "bench_estimate", "bench_gui_gap", "bench_packroad"}


def run(build, out, program, args):
    binary = os.path.join(build, "bench", program)
    target = os.path.join(out, program + ".json")
    if not os.access(binary, os.X_OK):
        print(f"run-all: {binary} is not built", file=sys.stderr)
        return
    print(f"run-all: {program} {' '.join(args)}", file=sys.stderr, flush=True)
    before = load()
    # The model's programs make a QCoreApplication; none of them draws, so
    # they need no display, and the window programs choose their own.
    env = dict(os.environ)
    if program in HEADLESS:
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
    subprocess.run([binary, f"--benchmark_out={target}.part", "--benchmark_out_format=json"] + args,
                   check=False, cwd=build, env=env)
    if os.path.exists(target + ".part"):
        with open(target + ".part") as f:
            data = json.load(f)
        data["vh_load"] = {"before": before, "after": load()}
        with open(target, "w") as f:
            json.dump(data, f)
        os.remove(target + ".part")


def table(out):
    cache = {}

    def results(program):
        if program not in cache:
            try:
                with open(os.path.join(out, program + ".json")) as f:
                    cache[program] = Results(json.load(f))
            except (OSError, ValueError):
                cache[program] = Results({})
        return cache[program]

    lines = ["| Work | Command | Peer | Launcher vs peer | Goal |", "|---|---|---|---|---|"]
    loads = {}
    for row in build_figures(results):
        try:
            figure = row.figure(results(row.program))
        except (Missing, KeyError, ZeroDivisionError) as missing:
            figure = f"not measured ({missing})"
        command = f"`build/bench/{row.program}" + (f" --benchmark_filter='{row.only}'" if row.only else "") + "`"
        cells = [row.work, command, row.peer, figure, row.goal]
        lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in cells) + " |")
        try:
            with open(os.path.join(out, row.program + ".json")) as f:
                data = json.load(f)
            loads[row.program] = (data.get("context", {}).get("date", "?"), data.get("vh_load", {}))
        except (OSError, ValueError):
            pass
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    head = [f"Written {stamp} by `bench/run-all.sh` on {machine()}.", "",
            "Load average (1, 5, 15 min) before and after each program:"]
    for program, (date, seen) in sorted(loads.items()):
        head.append(f"- `{program}` ({date}): {seen.get('before', '?')} / {seen.get('after', '?')}")
    return "\n".join(head + [""] + lines)


def write(text):
    with open(DOC) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        sys.exit(f"run-all: {DOC} has no figures markers")
    before, rest = doc.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    with open(DOC + ".part", "w") as f:
        f.write(before + BEGIN + "\n" + text + "\n" + END + after)
    os.replace(DOC + ".part", DOC)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--out")
    parser.add_argument("--only", default="")
    parser.add_argument("--no-run", action="store_true")
    options = parser.parse_args()
    out = options.out or os.path.join(options.build, "bench-results")
    os.makedirs(out, exist_ok=True)
    if not options.no_run:
        only = {name for name in options.only.split(",") if name}
        planned = {}
        for row in build_figures(lambda program: Results({})):
            if not only or row.program in only:
                planned.setdefault(row.program, [])
                if row.only:
                    planned[row.program].append(row.only)
        for program, filters in planned.items():
            args = [f"--benchmark_filter={'|'.join(filters)}"] if filters else []
            run(options.build, out, program, args)
    write(table(out))


if __name__ == "__main__":
    main()
