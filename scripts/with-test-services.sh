#!/usr/bin/env bash
# Runs a command with the services the tests need, private to this run, and stops them
# afterwards by PID: an X server (Xvfb), a PulseAudio server whose default source is a
# virtual microphone fed through a null sink; the desktop's session bus is left out. Run as
# root, it also makes the unprivileged user the Wayland tests run sway as (sway refuses
# root), and lets that user reach the audio server.
set -euo pipefail

run_dir=$(mktemp -d /tmp/vantry-services.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}
trap cleanup EXIT

# X server on the first free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; cat "$run_dir/xvfb.log" >&2; exit 1; }

# PulseAudio with a virtual microphone: virtmic_sink (null sink) -> virtmic (remapped monitor).
export XDG_RUNTIME_DIR="$run_dir/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The Wayland tests' user reaches the audio server through a socket in a folder of its own.
shared="$run_dir/shared"
mkdir -m 0755 "$shared"
cat >"$run_dir/pulse.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-native-protocol-unix auth-anonymous=1 socket=SHARED_SOCKET
load-module module-null-sink sink_name=virtmic_sink rate=44100 channels=1
load-module module-remap-source master=virtmic_sink.monitor source_name=virtmic
set-default-sink virtmic_sink
set-default-source virtmic
PA
sed -i "s|SHARED_SOCKET|$shared/pulse-native|" "$run_dir/pulse.pa"
pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$run_dir/pulse.pa" \
  --disallow-exit --log-target=file:"$run_dir/pulse.log" &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$run_dir/pulse.log" >&2; exit 1; }
# A steady low-latency stream keeps the null sink rendering in small periods.
pacat --playback --device=virtmic_sink --latency-msec=20 --format=s16le --rate=16000 \
  --channels=1 --raw /dev/zero 2>"$run_dir/pacat.log" &
pids+=($!)
# A freshly started sink renders in large lumps for a moment: wait until the virtual
# microphone delivers audio promptly (half a second of recording yields most of it).
ready=0
for _ in $(seq 40); do
  bytes=$( (timeout 0.5 parecord --device=virtmic --latency-msec=20 --raw --format=s16le --rate=16000 --channels=1 2>/dev/null || true) | wc -c)
  if [ "$bytes" -ge 9600 ]; then ready=1; break; fi
done
[ "$ready" = 1 ] || { echo "the virtual microphone delivers no audio" >&2; exit 1; }

# No test reaches the desktop's session bus (nor a Vantry running there): the tests that need
# a bus start one of their own.
unset DBUS_SESSION_BUS_ADDRESS
# The tests choose their desktop themselves; a developer's Wayland session must not leak in.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# The Wayland tests run sway, wtype, wl-clipboard and the program as this user.
if [ "$(id -u)" -eq 0 ] && command -v sway >/dev/null; then
  export VANTRY_TEST_USER=vantry-test
  id "$VANTRY_TEST_USER" >/dev/null 2>&1 || useradd --create-home "$VANTRY_TEST_USER"
  chmod 0711 "$run_dir"
  export VANTRY_TEST_PULSE_SERVER="unix:$shared/pulse-native"
fi

"$@"
