# Sourced by the terminal benchmarks: an X server of each measurement's own, and the end of a
# terminal's run once it has been measured. Both keep to $scratch, and $server for the server.

# Xvfb at 1280 x 1024 on a display number of its choosing, which DISPLAY then names.
start_x_server() {
    exec 3> "$scratch/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    server=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$scratch/display")
    rm -f "$scratch/stats"
}

# A key for the program, which then writes its counts; then the terminal (process $1) and the
# X server ended.
end_terminal() {
    xdotool mousemove 40 40 key a
    for _ in $(seq 50); do [ -s "$scratch/stats" ] && break; sleep 0.1; done
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    kill "$server"
    wait "$server" 2>/dev/null || true
    server=
    rm -f "$scratch/display"
}
