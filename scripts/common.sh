# Shared helpers for the scripts in this folder. Source it; do not run it.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Where a self-built OpenCV lives. Outside the clone, so later clones and CI
# runs on the same machine reuse it.
veilcast_cache_dir() {
    local home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
    echo "${VEILCAST_CACHE_DIR:-${XDG_CACHE_HOME:-$home/.cache}/veilcast}"
}

opencv_version=4.10.0
opencv_prefix() {
    echo "$(veilcast_cache_dir)/opencv-${opencv_version}"
}

# True when the system already offers an OpenCV whose FaceDetectorYN can run
# the YuNet 2023mar model (4.8 or newer).
system_opencv_ok() {
    pkg-config --atleast-version=4.8 opencv4 2>/dev/null
}

# The prefix CMake should search for OpenCV: empty when the system one serves.
opencv_prefix_for_cmake() {
    if system_opencv_ok; then echo ""; else opencv_prefix; fi
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The machine's own Debian archive mirror, read from its apt configuration.
debian_mirror() {
    local uri
    uri=$(awk '
        /^URIs:/ { uris = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /-(security|updates|backports)$/) { print uris; exit } }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    echo "${uri%/}"
}
