#!/usr/bin/env bash
# The daemon and the project's minimal probe side by side on a real kernel:
# Debian's kernel under qemu (TCG), as in the kernel test, with the same
# drivers and the same initramfs, whose /init is replaced by bench-init.sh.
# Prints each program's figures and the daemon's as ratios to the probe's;
# asserts nothing about time, fails only when a run does not complete.
#
#   run-bench.sh WORK CACHE DAEMON PROBE VMBENCH [OTHER]
#
# With OTHER, another build of the daemon, the two builds take turns instead
# in TAVRIN_BENCH_ROUNDS rounds (8) of each kind of output within the one
# boot, and the figures are each round's medians and their ratio
# DAEMON/OTHER: a difference between two builds shows beyond the spread of
# the rounds, which the host's stretches of load weigh on alike, and not
# beyond the spread between boots.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "kernel-bench: FAIL: $*" >&2; exit 1; }
say() { echo "kernel-bench: $*"; }
[ $# -eq 5 ] || [ $# -eq 6 ] || fail "usage: run-bench.sh WORK CACHE DAEMON PROBE VMBENCH [OTHER]"
work=$1 cache=$2 daemon=$3 probe=$4 vmbench=$5 other=${6:-}
rounds=${TAVRIN_BENCH_ROUNDS:-8}
case "$rounds" in '' | *[!0-9]*) fail "TAVRIN_BENCH_ROUNDS is a number of rounds, not '$rounds'" ;; esac

qemu=$(command -v qemu-system-x86_64) || fail "qemu-system-x86_64 not found (package qemu-system-x86)"
strace=$(command -v strace) || fail "strace not found (package strace)"
busybox=$(command -v busybox) || fail "busybox not found (package busybox-static)"
dep=$(dpkg-query -W -f='${Depends}' linux-image-amd64 2>/dev/null) || fail "package linux-image-amd64 is not installed"
kver=$(echo "$dep" | tr ',|' '\n\n' | sed -n 's/^ *linux-image-\([^ ]*\).*/\1/p' | head -n 1)
vmlinuz=/boot/vmlinuz-$kver
[ -r "$vmlinuz" ] || fail "no kernel image $vmlinuz"
moddir=/lib/modules/$kver
[ -d "$moddir" ] || fail "no modules at $moddir (package linux-image-$kver)"

mkdir -p "$work" "$cache"
# The kernel test's module, built once into the same cache.
mockup=$("$here/../../tests/qemu/build-gpio-mockup.sh" "$kver" "$cache") ||
  fail "could not build gpio-mockup for $kver"

# The initramfs, made by the kernel test's builder: the programs with the
# libraries they load, the kernel's drivers, the configuration and the init
# script.
entries=(--program "$daemon" /usr/bin/tavrin_gpio_management --program "$probe" /usr/bin/tavrin-probe
  --program "$vmbench" /usr/bin/tavrin-vmbench --program "$strace" /usr/bin/strace
  --file "$here/mapping.conf" /tavrin/mapping.conf --file "$here/holds.conf" /tavrin/holds.conf)
[ -z "$other" ] || entries+=(--program "$other" /usr/bin/tavrin_gpio_management.other)
"$here/../../tests/qemu/make-initramfs.sh" "$work/initramfs.cpio.gz" "$kver" "$mockup" \
  "$here/bench-init.sh" "${entries[@]}" || fail "could not assemble the initramfs"

console=$work/console.txt
rm -f "$work/console.log"
t0=$(date +%s)
status=0
# TCG, as in the kernel test: the figures must not depend on /dev/kvm, and
# both programs pay its cost per instruction alike (which weighs on code that
# only computes, such as formatting the trace, more than a board's CPU does).
# TAVRIN_BENCH_ACCEL=kvm runs the VM under KVM where that works.
accel=${TAVRIN_BENCH_ACCEL:-tcg}
case "$accel" in
  kvm) accel_opts=(-accel kvm -cpu host) ;;
  tcg) accel_opts=(-accel tcg -cpu max) ;;
  *) fail "TAVRIN_BENCH_ACCEL is kvm or tcg, not '$accel'" ;;
esac
timeout -k 10 "${TAVRIN_QEMU_TIMEOUT:-600}" "$qemu" "${accel_opts[@]}" -machine pc -smp 2 -m 512 \
  -nodefaults -no-reboot -display none -monitor none -serial "file:$work/console.log" \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 loglevel=1 rdinit=/init${other:+ BENCH_VERSUS=1 BENCH_ROUNDS=$rounds}" < /dev/null > "$work/qemu.log" 2>&1 || status=$?
tr -d '\r' < "$work/console.log" > "$console"
say "VM ran $(($(date +%s) - t0)) s under $accel (qemu status $status); console in $console"
# The daemon reports the wait that SIGINT ends; anything else is shown.
grep '^@@fatal\|^@@abort\|^@@stderr' "$console" | grep -v 'select: Interrupted system call$' >&2 || true
[ "$status" -eq 0 ] && grep -q '^@@done' "$console" && ! grep -q '^@@fatal\|^@@abort' "$console" ||
  fail "the benchmark did not complete"

# The two builds' rounds: per round and kind of output, each build's median
# edge to key and their ratio; then the ratios' least, median and greatest,
# and the medians and p90s of all rounds together.
versus_summary() {
  awk -v kernel="$(sed -n 's/^@@kernel //p' "$console")" -v accel="$accel" \
    -v daemon="$daemon" -v other="$other" '
    function sorted(k, m,   i, j, t) {
      for (i = 1; i <= m; i++) s[i] = lat[k, i]
      for (i = 2; i <= m; i++) { t = s[i]; for (j = i - 1; j >= 1 && s[j] > t; j--) s[j + 1] = s[j]; s[j + 1] = t }
    }
    function pct(k, p,   m) { m = n[k]; if (!m) return -1; sorted(k, m); return s[int(p * (m - 1) + 1.5)] }
    function middle(a, m,   i, j, t) {
      for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    $3 == "lat" {
      split($1, id, "-r"); k = id[1] " " $2 " " id[2]; n[k]++; lat[k, n[k]] = $4
      all = id[1] " " $2; n[all]++; lat[all, n[all]] = $4
      if (id[2] > rounds) rounds = id[2]
      next
    }
    $3 == "calls_per_event" { split($1, id, "-r"); calls[id[1]] = $4 }
    $3 == "cpu_per_event_ns" || $3 == "rss_kb" { split($1, id, "-r"); sum[id[1], $2, $3] += $4; cnt[id[1], $2, $3]++ }
    $3 == "lost_edges" { split($1, id, "-r"); lost[id[1]] += $4 }
    END {
      printf "kernel %s under qemu (%s, 2 vCPUs); %d rounds of each output, in turns\n", kernel, accel, rounds
      printf "  daemon: %s\n  other:  %s\n", daemon, other
      printf "  %-6s %-5s %12s %12s %8s\n", "round", "out", "daemon us", "other us", "ratio"
      for (o = 1; o <= 2; o++) {
        mode = o == 1 ? "file" : "pipe"
        for (r = 1; r <= rounds; r++) {
          d = pct("daemon " mode " " r, 0.5); t = pct("other " mode " " r, 0.5)
          ratio[mode, r] = (d > 0 && t > 0) ? d / t : 0
          printf "  %-6d %-5s %12d %12d %8.2f\n", r, mode, d, t, ratio[mode, r]
        }
      }
      for (o = 1; o <= 2; o++) {
        mode = o == 1 ? "file" : "pipe"
        lo = hi = ratio[mode, 1]
        for (r = 1; r <= rounds; r++) {
          a[r] = ratio[mode, r]
          if (a[r] < lo) lo = a[r]
          if (a[r] > hi) hi = a[r]
        }
        printf "  %s: ratio of the round medians %.2f-%.2f, median %.2f; all rounds: median %d / %d us, p90 %d / %d us\n",
          mode, lo, hi, middle(a, rounds), pct("daemon " mode, 0.5), pct("other " mode, 0.5),
          pct("daemon " mode, 0.9), pct("other " mode, 0.9)
      }
      for (o = 1; o <= 2; o++) {
        mode = o == 1 ? "file" : "pipe"
        d = cnt["daemon", mode, "cpu_per_event_ns"] ? sum["daemon", mode, "cpu_per_event_ns"] / cnt["daemon", mode, "cpu_per_event_ns"] : 0
        t = cnt["other", mode, "cpu_per_event_ns"] ? sum["other", mode, "cpu_per_event_ns"] / cnt["other", mode, "cpu_per_event_ns"] : 0
        printf "  %s: CPU per button event, mean of the rounds: daemon %.1f us, other %.1f us, ratio %.2f\n",
          mode, d / 1000, t / 1000, (t > 0 ? d / t : 0)
      }
      d = cnt["daemon", "file", "rss_kb"] ? sum["daemon", "file", "rss_kb"] / cnt["daemon", "file", "rss_kb"] : 0
      t = cnt["other", "file", "rss_kb"] ? sum["other", "file", "rss_kb"] / cnt["other", "file", "rss_kb"] : 0
      printf "  resident set (Rss), mean of the rounds: daemon %d kB, other %d kB, ratio %.2f\n", d, t, (t > 0 ? d / t : 0)
      printf "  calls per button event: daemon %s, other %s; edges without a key: daemon %d, other %d\n",
        calls["daemon"], calls["other"], lost["daemon"], lost["other"]
    }
  ' "$work/figures.txt" > "$work/summary.txt"
  marks_summary >> "$work/summary.txt"
  cat "$work/summary.txt"
  exits=$(awk '$3 == "exit" { n++; if ($4 != 0) bad = bad " " $1 "/" $2 "=" $4 } END { print n + 0, bad }' "$work/figures.txt")
  [ "$exits" = "$((rounds * 6)) " ] || fail "not every run exited with status 0: $exits"
}

# Figures: LABEL MODE NAME VALUE, one per line.
{
  awk '$1 == "@@lat" { print $2, $3, "lat", $4 }' "$console"
  awk '$1 == "@@cost" { split($4, kv, "="); print $2, $3, kv[1], kv[2] }' "$console"
} > "$work/figures.txt"

# The long presses: how long after its mark (the press's edge plus 200 ms)
# each key came, per build, all rounds together.
marks_summary() {
  awk '
    $1 == "@@mark" { split($2, id, "-r"); k = id[1]; n[k]++; v[k, n[k]] = $3 }
    $3 == "lost_presses" { split($1, id, "-r"); lost[id[1]] += $4 }
    function pct(k, p,   m, i, j, t, a) {
      m = n[k]; if (!m) return -1
      for (i = 1; i <= m; i++) a[i] = v[k, i]
      for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return a[int(p * (m - 1) + 1.5)]
    }
    END {
      for (k in n)
        printf "  %s long press of 200 ms, key after its mark: median %d us, p90 %d us (%d presses, %d without a key)\n",
          k, pct(k, 0.5), pct(k, 0.9), n[k], lost[k]
    }
  ' "$console" "$work/figures.txt" | sort
}

if [ -n "$other" ]; then
  versus_summary
  exit 0
fi

awk -v kernel="$(sed -n 's/^@@kernel //p' "$console")" -v accel="$accel" '
  $3 == "lat" { k = $1 " " $2; n[k]++; lat[k, n[k]] = $4; next }
  { v[$1 " " $2 " " $3] += $4; c[$1 " " $2 " " $3]++ }
  function pct(k, p,   m, i, j, t, a) {
    m = n[k]; if (!m) return -1
    for (i = 1; i <= m; i++) a[i] = lat[k, i]
    for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    i = int(p * (m - 1) + 1.5); return a[i]
  }
  function avg(k) { return c[k] ? v[k] / c[k] : -1 }
  function ratio(a, b) { return (a < 0 || b <= 0) ? "n/a" : sprintf("%.2f", a / b) }
  function row(name, d, p, unit) {
    printf "  %-34s %10s %10s %8s\n", name, (d < 0 ? "-" : d unit), (p < 0 ? "-" : p unit), ratio(d, p)
  }
  END {
    printf "kernel %s under qemu (%s, 2 vCPUs); %d edges per program and output\n", kernel, accel, n["daemon file"]
    printf "  %-34s %10s %10s %8s\n", "", "daemon", "probe", "ratio"
    row("edge to key, median (file)", pct("daemon file", 0.5), pct("probe file", 0.5), " us")
    row("edge to key, p90 (file)", pct("daemon file", 0.9), pct("probe file", 0.9), " us")
    row("edge to key, median (slow pipe)", pct("daemon pipe", 0.5), pct("probe pipe", 0.5), " us")
    row("edge to key, p90 (slow pipe)", pct("daemon pipe", 0.9), pct("probe pipe", 0.9), " us")
    row("CPU per button event (file)", int(avg("daemon file cpu_per_event_ns") / 100) / 10, int(avg("probe file cpu_per_event_ns") / 100) / 10, " us")
    row("CPU per button event (slow pipe)", int(avg("daemon pipe cpu_per_event_ns") / 100) / 10, int(avg("probe pipe cpu_per_event_ns") / 100) / 10, " us")
    row("calls per button event", avg("daemon file calls_per_event"), avg("probe file calls_per_event"), "")
    row("idle wake-ups per minute", avg("daemon file wakeups_per_min"), avg("probe file wakeups_per_min"), "")
    row("resident set (Rss)", avg("daemon file rss_kb"), avg("probe file rss_kb"), " kB")
    row("proportional set (Pss)", avg("daemon file pss_kb"), avg("probe file pss_kb"), " kB")
    row("start-up to the first wait [1]", int(avg("daemon file startup_us") / 1000), int(avg("probe file startup_us") / 1000), " ms")
    row("start-up CPU time", int(avg("daemon file startup_cpu_us") / 100) / 10, int(avg("probe file startup_cpu_us") / 100) / 10, " ms")
    printf "  daemon edge to key, slow pipe / file: median %s, p90 %s\n",
      ratio(pct("daemon pipe", 0.5), pct("daemon file", 0.5)), ratio(pct("daemon pipe", 0.9), pct("daemon file", 0.9))
    printf "  [1] the daemon pauses 1 s once its keyboard is made, for readers to find it\n"
    printf "  edges without a key: daemon %d, probe %d\n",
      v["daemon file lost_edges"] + v["daemon pipe lost_edges"], v["probe file lost_edges"] + v["probe pipe lost_edges"]
  }
' "$work/figures.txt" > "$work/summary.txt"
# Where the resident set lies, from each program's first round.
for program in daemon probe; do
  echo "  $program resident kB by mapping: $(awk -v p="$program" '$1 == "@@rss" && $2 == p && $3 == "file" { $1 = $2 = $3 = ""; sub(/^ +/, ""); print; exit }' "$console")"
done >> "$work/summary.txt"
marks_summary >> "$work/summary.txt"
cat "$work/summary.txt"
exits=$(awk '$3 == "exit" { n++; if ($4 != 0) bad = bad " " $1 "/" $2 "=" $4 } END { print n + 0, bad }' "$work/figures.txt")
[ "$exits" = "17 " ] || fail "not every run exited with status 0: $exits"
