# Sourced by the demo scripts (POSIX sh): starts the loopback release host in
# the background and waits until it says its port.
#
#   start_host FOLDER REPO TAG CERT KEY PORTFILE LOGFILE
#
# Sets `server` to the host's process id (empty when it could not start) and
# `port` to the port it listens on (empty when it did not say one within
# ten seconds). The caller stops the host with `kill "$server"`.
start_host() {
  rm -f "$6"
  python3 "$(dirname "$start_host_script")/release_host.py" --folder "$1" --repo "$2" --tag "$3" \
    --cert "$4" --key "$5" >"$6" 2>"$7" </dev/null &
  server=$!
  port=""
  start_host_tries=0
  while [ $start_host_tries -lt 100 ]; do
    start_host_line=$(head -n 1 "$6" 2>/dev/null || true)
    case "$start_host_line" in
      "PORT "*) port=${start_host_line#PORT }; return 0 ;;
    esac
    kill -0 "$server" 2>/dev/null || return 0
    sleep 0.1
    start_host_tries=$((start_host_tries + 1))
  done
}
