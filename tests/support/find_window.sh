# Sourced by the GUI test scripts that drive windows with xdotool.

find_window() {  # name: the window's id (waits up to 120 s: sanitizer builds on busy machines are slow)
    local found=
    for _ in $(seq 1200); do
        found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$found" ] && break
        sleep 0.1
    done
    echo "$found"
}
