# Shared by the benchmark scripts (sourced, not run).

# median, best: of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
best() { sort -g | tail -1; }

# /usr/bin/time -f "$timefmt" COMMAND; then time_fields OUT -> "RSS_KIB CPU_S" (peak RSS, user +
# system seconds) from its last line.
timefmt='rss=%M cpu=%U %S'
time_fields() {
  sed -n 's/^rss=\([0-9]*\) cpu=\([0-9.]*\) \([0-9.]*\)$/\1 \2 \3/p' <<<"$1" | tail -1 |
    awk '{printf "%s %.2f\n", $1, $2 + $3}'
}

# PIN (default 1 on a machine of 2 cores or more): "${service_on[@]}" runs the service on the
# last core and "${client_on[@]}" a client on the first. Left to the scheduler, a client and the
# service sometimes share a core for a whole run: in one test, curl's 256 MiB downloads made
# 700-810 MB/s with both on one core, mostly about 1,000 MB/s on two.
if [ "${PIN:-1}" = 1 ] && [ "$(nproc)" -ge 2 ]; then
  service_on=(taskset -c "$(($(nproc) - 1))")
  client_on=(taskset -c 0)
else
  service_on=()
  client_on=()
fi
