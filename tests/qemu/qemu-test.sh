#!/usr/bin/env bash
# The daemon on a real Linux kernel: Debian's own kernel booted under
# qemu-system-x86_64 (TCG, no KVM needed), its evdev, uinput, i2c-dev and
# i2c-stub drivers, and gpio-mockup built at set-up time from Debian's
# linux-source. The scenarios are behaviour cases (tests/scenarios/NAME.t:
# a configuration, a board script and what the daemon must do); the kernel
# must pass on the case's key events, and the same cases then run on the
# simulated board, whose trace and key events must agree with the kernel's.
#
#   qemu-test.sh boot WORK CACHE DAEMON PROBE CASE.t...
#       builds what is missing, boots the VM, checks what the kernel shows
#       and leaves per-case results in WORK/vm/
#   qemu-test.sh compare WORK BOARDSIM CASE.t...
#       runs each case with tavrin-boardsim and compares with WORK/vm/
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "qemu-test: FAIL: $*" >&2; exit 1; }
say() { echo "qemu-test: $*"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# The kernel that the linux-image-amd64 package stands for.
find_kernel() {
  local dep
  dep=$(dpkg-query -W -f='${Depends}' linux-image-amd64 2>/dev/null) ||
    fail "package linux-image-amd64 is not installed (scripts/install-deps.sh installs it)"
  kver=$(echo "$dep" | tr ',|' '\n\n' | sed -n 's/^ *linux-image-\([^ ]*\).*/\1/p' | head -n 1)
  [ -n "$kver" ] || fail "cannot tell the kernel version from linux-image-amd64's dependency '$dep'"
  vmlinuz=/boot/vmlinuz-$kver
  [ -r "$vmlinuz" ] || fail "no kernel image $vmlinuz"
}

# Events as the reader in the VM printed them, in the runner's notation:
# "KEY code value" and "SYN" for the daemon's own frames (SYN_REPORT 0),
# "KEY code 0 core" for the releases the input core makes when the device goes
# (SYN_REPORT 1). The core's auto-repeat (value 2, in frames of its own) only
# comes with real time and is left out.
normalise_vm_events() {
  awk '
    function bad(msg) { print "bad event stream: " msg > "/dev/stderr"; err = 1 }
    $1 == "READY" || $1 == "GONE" { next }
    $1 == "KEY" { if ($3 != 2) { n++; code[n] = $2; val[n] = $3 } ; next }
    $1 == "SYN" && $2 == 0 {
      if ($3 == 1) {
        for (i = 1; i <= n; i++) {
          if (val[i] != 0) bad("the core sent KEY " code[i] " " val[i])
          print "KEY " code[i] " 0 core"
        }
      } else if ($3 == 0) {
        if (n == 0) bad("an empty frame was passed on")
        for (i = 1; i <= n; i++) print "KEY " code[i] " " val[i]
      } else bad("SYN_REPORT value " $3)
      if (n > 0) print "SYN"
      n = 0
      next
    }
    { bad("unexpected event: " $0) }
    END { if (n > 0) bad("a frame without its SYN_REPORT"); exit err }
  '
}

# The "== name ==" blocks of a case, or of the runner's report: section NAME FILE
section() {
  awk -v want="== $1 ==" '/^== [a-z]+ ==$/ { on = ($0 == want); next } on' "$2"
}

# The simulated board's key events without auto-repeat: value-2 events are
# dropped, and so is a frame left with nothing else in it. A frame that was
# empty to begin with stays, since the kernel never passes one on.
drop_repeats() {
  awk '
    $1 == "SYN" { if (n > 0 || !rep) { for (i = 1; i <= n; i++) print ev[i]; print } n = 0; rep = 0; next }
    $1 == "KEY" && $3 == 2 { rep = 1; next }
    { ev[++n] = $0 }
    END { for (i = 1; i <= n; i++) print ev[i] }
  '
}

drop_timeouts() { grep -v -x $'\tTimeout, forcing sanity check' || true; }

cmd_boot() {
  [ $# -ge 5 ] || fail "usage: qemu-test.sh boot WORK CACHE DAEMON PROBE CASE.t..."
  local work=$1 cache=$2 daemon=$3 probe=$4
  shift 4
  local t0 t1 qemu
  t0=$(now)
  qemu=$(command -v qemu-system-x86_64 || true)
  [ -n "$qemu" ] || fail "qemu-system-x86_64 not found (package qemu-system-x86)"
  find_kernel
  say "kernel $kver ($vmlinuz)"
  mkdir -p "$work" "$cache"
  rm -rf "$work/vm"
  mkdir -p "$work/vm"

  local mockup
  mockup=$("$here/build-gpio-mockup.sh" "$kver" "$cache") || fail "could not build gpio-mockup for $kver"
  say "gpio-mockup: $mockup ($(elapsed "$t0") s so far)"
  # The daemon and the probe, i2c-tools in place of busybox's applets, udev's
  # builtins (run one at a time with "udevadm test-builtin": what udev would
  # tag the daemon's devices with), the behaviour cases and the checks.
  local entries=(--program "$daemon" /usr/bin/tavrin_gpio_management --program "$probe" /usr/bin/tavrin-vmprobe)
  local tool path s c
  for tool in i2cset i2cget i2cdump udevadm; do
    path=$(command -v "$tool" || true)
    [ -n "$path" ] || fail "$tool not found (package i2c-tools or udev)"
    case "$tool" in
      udevadm) entries+=(--program "$path" /usr/bin/udevadm) ;;
      *) entries+=(--program "$path" "/usr/sbin/$tool") ;;
    esac
  done
  for s in "$@"; do entries+=(--file "$s" "/tavrin/scenarios/${s##*/}"); done
  for c in "$here"/checks/*.sh; do [ -f "$c" ] && entries+=(--file "$c" "/tavrin/checks/${c##*/}"); done
  # The package's udev rule, alone, for "udevadm test" on the daemon's devices.
  entries+=(--file "$here/../../packaging/udev/60-tavrin_gpio_management.rules"
    /etc/udev/rules.d/60-tavrin_gpio_management.rules)
  "$here/make-initramfs.sh" "$work/initramfs.cpio.gz" "$kver" "$mockup" "$here/vm-init.sh" "${entries[@]}" ||
    fail "could not assemble the initramfs"
  say "initramfs: $(du -k "$work/initramfs.cpio.gz" | cut -f1) KiB ($(elapsed "$t0") s so far)"

  local console=$work/console.log
  rm -f "$console"
  t1=$(now)
  # TCG on purpose: the test must not depend on /dev/kvm. The failsafe bound
  # only ends a VM that hangs (every wait inside has its own, shorter bound);
  # the VM powers itself off when it is done, in well under a minute on two
  # cores, and in a few minutes on a machine busy with the rest of the
  # suite; the bound is far above that, so that load makes the test slow,
  # never red. TAVRIN_QEMU_TIMEOUT (seconds) changes it.
  local qstatus=0 limit=${TAVRIN_QEMU_TIMEOUT:-1200}
  timeout -k 10 "$limit" "$qemu" -accel tcg -machine pc -cpu max -smp 2 -m 512 -nodefaults -no-reboot \
    -display none -monitor none -serial "file:$console" \
    -kernel "$vmlinuz" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 panic=-1 loglevel=1 rdinit=/init" < /dev/null > "$work/qemu.log" 2>&1 || qstatus=$?
  tr -d '\r' < "$console" > "$work/console.txt"
  say "VM ran $(elapsed "$t1") s (qemu status $qstatus); console in $work/console.txt"
  # The scenario that was running when the VM stopped, if one was.
  local cut_short
  cut_short=$(awk '/^@@begin / { s = $2 } /^@@end / { s = "" } END { print s }' "$work/console.txt")
  if [ "$qstatus" -ne 0 ]; then
    cat "$work/qemu.log" >&2
    echo "last lines of the console:" >&2
    grep -v '^@@b64 ' "$work/console.txt" | tail -n 40 >&2
    [ "$qstatus" -eq 124 ] && fail "the VM did not power off within $limit s and was stopped${cut_short:+ in scenario $cut_short}"
    fail "qemu failed (status $qstatus)"
  fi

  # Files the VM sent, base64 between "@@file TAG" and "@@endfile".
  awk -v dir="$work/vm" '
    /^@@file / { tag = $2; gsub("/", ".", tag); f = dir "/" tag ".b64"; printf "" > f; next }
    /^@@endfile/ { close(f); f = ""; next }
    /^@@b64 / && f != "" { print substr($0, 7) >> f; next }
  ' "$work/console.txt"
  local b
  for b in "$work"/vm/*.b64; do
    [ -e "$b" ] || break
    base64 -d "$b" > "${b%.b64}" || fail "corrupt transfer of ${b##*/}"
    rm -f "$b"
  done

  local problems=0
  grep -q '^@@done' "$work/console.txt" || { echo "the VM did not finish" >&2; problems=1; }
  [ -z "$cut_short" ] || { echo "the VM stopped in scenario $cut_short" >&2; problems=1; }
  if grep -q '^@@abort\|^@@fatal' "$work/console.txt"; then
    grep '^@@fatal\|^@@abort\|^@@daemon\|^@@events\|^@@dmesg' "$work/console.txt" >&2
    problems=1
  fi
  grep '^@@check FAIL' "$work/console.txt" >&2 && problems=1
  say "$(grep -c '^@@check ok' "$work/console.txt" || true) checks passed inside the VM"
  # Changes made again because the daemon's 2-second timeout came first: a
  # loaded machine makes them, and they cost time only.
  local redos
  redos=$(sed -n 's/^@@redos //p' "$work/console.txt")
  [ "${redos:-0}" = 0 ] || say "$redos changes made again from a fresh wait (the 2-second timeout came first)"

  local uptime_start uptime_end
  uptime_start=$(sed -n 's/^@@uptime-start //p' "$work/console.txt")
  uptime_end=$(sed -n 's/^@@uptime-end //p' "$work/console.txt")
  [ -n "$uptime_start" ] && say "the kernel reached /init after ${uptime_start} s of its uptime; scenarios ended at ${uptime_end:-?} s"
  # The edge must wake the daemon at once, not its next look at the line: the
  # median is the daemon's own latency (about 1.5 ms under TCG); the worst
  # edge is allowed what a busy host adds, but stays far below the wait's
  # 2-second timeout.
  local wakes
  wakes=$(sed -n 's/^@@wake //p' "$work/console.txt" | sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "%d %d %d", NR, a[int((NR + 1) / 2)], a[NR] }')
  if [ -n "$wakes" ]; then
    local n_edges median worst
    read -r n_edges median worst <<< "$wakes"
    say "edge to value-file read: $n_edges edges, median $median us, max $worst us"
    if [ "$median" -gt 20000 ] || [ "$worst" -gt 500000 ]; then
      echo "the interrupt woke the daemon too late (median $median us, limit 20000; max $worst us, limit 500000)" >&2
      problems=1
    fi
  elif grep -q '^@@done' "$work/console.txt"; then
    echo "the VM reported no interrupt wake-ups" >&2
    problems=1
  fi

  # What the kernel says about the device, the same in every scenario.
  local s name
  for s in "$@"; do
    name=$(basename "$s" .t)
    [ -f "$work/vm/$name.out" ] || { echo "scenario $name: no results from the VM" >&2; problems=1; continue; }
    if ! diff -u "$here/expected/device.info" "$work/vm/$name.info" >&2; then
      echo "scenario $name: the device's identity or capabilities (EVIOCGID/EVIOCGBIT) differ" >&2
      problems=1
    fi
    local line
    while IFS= read -r line; do
      grep -qxF "$line" "$work/vm/$name.procdev" || {
        echo "scenario $name: /proc/bus/input/devices lacks '$line':" >&2
        cat "$work/vm/$name.procdev" >&2
        problems=1
      }
    done < "$here/expected/device.proc"
    if ! normalise_vm_events < "$work/vm/$name.events" > "$work/vm/$name.keys"; then
      echo "scenario $name: raw events:" >&2
      cat "$work/vm/$name.events" >&2
      problems=1
    fi
    section events "$s" | drop_repeats > "$work/vm/$name.expected-keys"
    if ! diff -u "$work/vm/$name.expected-keys" "$work/vm/$name.keys" >&2; then
      echo "scenario $name: the kernel passed on other key events than expected" >&2
      problems=1
    fi
  done
  say "boot test took $(elapsed "$t0") s"
  [ "$problems" -eq 0 ] || fail "the daemon on the real kernel: see above and $work/console.txt"
  say "ok"
}

cmd_compare() {
  [ $# -ge 3 ] || fail "usage: qemu-test.sh compare WORK BOARDSIM CASE.t..."
  local work=$1 boardsim=$2
  shift 2
  [ -n "$boardsim" ] && [ -x "$boardsim" ] || fail "the simulated board's runner tavrin-boardsim is not built ('$boardsim')"
  local s name problems=0 st
  mkdir -p "$work/sim"
  for s in "$@"; do
    name=$(basename "$s" .t)
    [ -f "$work/vm/$name.out" ] || fail "no VM results for $name in $work/vm (the boot test must run first)"
    section config "$s" > "$work/sim/$name.conf"
    chmod 644 "$work/sim/$name.conf" # as the VM's copy: the daemon refuses one writable by others
    section script "$s" > "$work/sim/$name.script"
    st=0
    "$boardsim" --config "$work/sim/$name.conf" "$work/sim/$name.script" > "$work/sim/$name.txt" 2> "$work/sim/$name.err" || st=$?
    if [ "$st" -ne 0 ]; then
      cat "$work/sim/$name.err" >&2
      echo "scenario $name: tavrin-boardsim exited with $st" >&2
      problems=1
      continue
    fi
    section output "$work/sim/$name.txt" | drop_timeouts > "$work/sim/$name.out"
    section events "$work/sim/$name.txt" | drop_repeats > "$work/sim/$name.keys"
    section exit "$work/sim/$name.txt" > "$work/sim/$name.exit"
    drop_timeouts < "$work/vm/$name.out" > "$work/vm/$name.out-cmp"
    if ! diff -u --label "kernel/$name trace" --label "boardsim/$name trace" "$work/vm/$name.out-cmp" "$work/sim/$name.out" >&2; then
      echo "scenario $name: the daemon's trace differs between the kernel and the simulated board" >&2
      problems=1
    fi
    if ! diff -u --label "kernel/$name events" --label "boardsim/$name events" "$work/vm/$name.keys" "$work/sim/$name.keys" >&2; then
      echo "scenario $name: the key events differ between the kernel and the simulated board" >&2
      problems=1
    fi
    if ! diff -u --label "kernel/$name exit" --label "boardsim/$name exit" "$work/vm/$name.exit" "$work/sim/$name.exit" >&2; then
      echo "scenario $name: the exit status differs" >&2
      problems=1
    fi
  done
  [ "$problems" -eq 0 ] || fail "the simulated board disagrees with the kernel (the kernel is right)"
  say "the simulated board agrees with the kernel on $# scenarios"
}

case "${1:-}" in
  boot) shift; cmd_boot "$@" ;;
  compare) shift; cmd_compare "$@" ;;
  *) fail "usage: qemu-test.sh boot|compare ..." ;;
esac
