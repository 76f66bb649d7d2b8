#!/usr/bin/env bash
# Measures what the generated GraphQL surface costs to compile, on a synthetic schema of the full
# size (tools/codegen/synthetic_schema.py), pinned to two cores, Release:
#   - wall and CPU (user+sys) of a clean build of the library, and the generated units' share;
#   - peak memory of the heaviest translation unit;
#   - a host file that includes one operation header and one large filter header, against a file
#     that includes only <nlohmann/json.hpp>.
#
#   tools/codegen/measure_compile_cost.sh [BUILD_DIR] [SOURCE_DIR]
#
# BUILD_DIR defaults to build-cost/ (wiped first); SOURCE_DIR to this checkout. CPUS (default 0,1)
# picks the cores.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=${2:-$(cd "$here/../.." && pwd)}
build=$(realpath -m "${1:-build-cost}")
cpus=${CPUS:-0,1}

rm -rf "$build"
mkdir -p "$build"
/usr/bin/python3 "$src/tools/codegen/synthetic_schema.py" --base "$src/schema" --out "$build/synthetic-schema"

# Every compile goes through /usr/bin/time: seconds, user, sys, peak KiB, object file.
log=$build/units.log
cat >"$build/time-unit.sh" <<EOF
#!/usr/bin/env bash
out=unknown
prev=
for a in "\$@"; do [ "\$prev" = -o ] && out=\$a; prev=\$a; done
exec /usr/bin/time -a -o "$log" -f "%e %U %S %M \$out" "\$@"
EOF
chmod +x "$build/time-unit.sh"

cmake -S "$src" -B "$build/lib" -DCMAKE_BUILD_TYPE=Release -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF \
  -DMOBRIX_GRAPHQL_SCHEMA="$build/synthetic-schema" -DCMAKE_CXX_COMPILER_LAUNCHER="$build/time-unit.sh" >/dev/null
: >"$log"
/usr/bin/time -o "$build/build.time" -f "%e %U %S" taskset -c "$cpus" cmake --build "$build/lib" --target mobrix -j2 >/dev/null

read -r wall user sys <"$build/build.time"
/usr/bin/python3 - "$log" "$wall" "$user" "$sys" <<'EOF'
import sys
log, wall, user, sys_ = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
units = []
for line in open(log):
    parts = line.split()
    if len(parts) == 5 and parts[0][0].isdigit():
        units.append((float(parts[1]) + float(parts[2]), int(parts[3]) / 1024, parts[4]))
gen = [u for u in units if "/generated/" in u[2]]
heavy = max(units, key=lambda u: u[1])
print("library: wall %.0f s, CPU %.0f s (user+sys of the whole build)" % (wall, user + sys_))
print("units: %d, compile CPU %.0f s; generated: %d units, %.0f s" % (
    len(units), sum(u[0] for u in units), len(gen), sum(u[0] for u in gen)))
print("heaviest unit: %.0f MB  %s" % (heavy[1], heavy[2].split("/")[-1]))
for cpu, mb, name in sorted(gen, key=lambda u: -u[1])[:8]:
    print("  %6.1f s %6.0f MB  %s" % (cpu, mb, name.split("mobrix_graphql_codegen")[-1].split("/generated/")[-1]))
EOF

# Host files: the library's include paths and flags, one core, best of three.
gen=$build/lib/generated
filter=$(ls -S "$gen"/mobrix/graphql/inputs/filters/*.hpp | head -1)
op=$(grep -l "$(basename "$filter" .hpp)" "$gen"/mobrix/graphql/operations/*.hpp | head -1)
printf '#include "%s"\n#include "%s"\n' "${op#$gen/}" "${filter#$gen/}" >"$build/host_generated.cpp"
printf '#include <nlohmann/json.hpp>\n' >"$build/host_nlohmann.cpp"
compile() {
  local best=
  for _ in 1 2 3; do
    /usr/bin/time -o "$build/host.time" -f "%U %S %M" taskset -c "${cpus%%,*}" \
      g++ -std=c++20 -O3 -DNDEBUG -I"$src" -I"$gen" -c "$1" -o /dev/null
    read -r u s m <"$build/host.time"
    t=$(echo "$u + $s" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}
read -r tg mg < <(compile "$build/host_generated.cpp")
read -r tn mn < <(compile "$build/host_nlohmann.cpp")
echo "host file: $(basename "$op") + $(basename "$filter"): ${tg} s, $((mg / 1024)) MB; <nlohmann/json.hpp> alone: ${tn} s, $((mn / 1024)) MB; ratio $(echo "scale=2; $tg / $tn" | bc)"
