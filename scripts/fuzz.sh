#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ (AddressSanitizer + UBSan) and runs each for a bounded
# time. Needs clang++ with its fuzzer runtime; exits quietly (0) when clang++ is missing.
#   scripts/fuzz.sh                 20 seconds per target
#   FUZZ_TIME=120 scripts/fuzz.sh   longer runs
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz.sh: $CXX not found, skipping the fuzz targets" >&2
  exit 0
fi

time_per_target=${FUZZ_TIME:-20}
out=build-fuzz
mkdir -p "$out"

tbit_sources=(mobrix/tbit/crc16.cpp mobrix/tbit/data_tool.cpp mobrix/tbit/frame_codec.cpp
              mobrix/tbit/status_parser.cpp mobrix/tbit/status_decoders.cpp mobrix/tbit/tbit_log.cpp
              mobrix/tbit/ciphers.cpp)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -Wall -Wextra -Wpedantic -I.)

# Seeds: a good connect reply, the same split over two values, a status payload per family.
seed() {  # dir, name, hex digits
  mkdir -p "$1"
  printf "$(printf '%s' "$3" | sed 's/../\\x&/g')" > "$1/$2"
}
# frame reassembly input: project-type selector, then (length - 1, value) pairs
seed "$out/corpus_frame_reassembly" connect_reply "010caa02000a000554ca0500020101"
seed "$out/corpus_frame_reassembly" split_header "0104aa02000a0007000554ca0500020101"
# status parser input: project-type selector, software, header version, payload
seed "$out/corpus_status_parser" controller_205 "0200000500880d0064000a00198101f400050032"
seed "$out/corpus_status_parser" status_207 "0000000400852b0285726003383418100000050902004b01cc001234010203008100000001023c19000000640000000a01f4"

# queue and reassembly together: the whole stack, the platform pieces it runs on, the simulated
# central and the virtual box
tbit_stack_sources=(mobrix/tbit/*.cpp mobrix/platform/main_queue.cpp mobrix/platform/notification_center.cpp
                    mobrix/platform/ble_central.cpp tests/support/main_queue_support.cpp
                    tests/support/simulated_central.cpp tests/support/virtual_box.cpp)
# setup byte, then operations: ask for lock (00), status (02); box answers (06) in pieces; time
seed "$out/corpus_tbit_queue" lock_answered "00000600060a640a64"
seed "$out/corpus_tbit_queue" status_and_stray "0002090101aa06050a0a64"

rest_sources=(mobrix/backend/booking_models.cpp mobrix/backend/data_feed_snapshot.cpp
              mobrix/backend/decoding_error.cpp mobrix/backend/encoding_error.cpp
              mobrix/backend/json_coding.cpp mobrix/backend/json_value.cpp
              mobrix/backend/login_response_model.cpp mobrix/backend/rental_vehicle.cpp
              mobrix/backend/vehicle_command_response.cpp mobrix/lease/booking.cpp
              mobrix/backend/order_status_model.cpp)
mkdir -p "$out/corpus_rest_answers"
printf '%s' '{"status":200,"message":"ok","data":{"bookings":[{"_id":"b1","status":"BOOKED"}]}}' \
  > "$out/corpus_rest_answers/bookings"

mkdir -p "$out/corpus_graphql_response"
printf '%s' '{"data":{"vehicle":{"id":"v1"}},"errors":[{"message":"partial"}]}' > "$out/corpus_graphql_response/partial"

for target in fuzz_frame_reassembly fuzz_status_parser fuzz_tbit_queue fuzz_rest_answers fuzz_graphql_response; do
  echo "== $target"
  case "$target" in
    fuzz_rest_answers) sources=("${rest_sources[@]}") ;;
    fuzz_graphql_response) sources=(mobrix/graphql/client/internal/response_parsing.cpp) ;;
    fuzz_tbit_queue) sources=("${tbit_stack_sources[@]}") ;;
    *) sources=("${tbit_sources[@]}") ;;
  esac
  "$CXX" "${flags[@]}" "tests/fuzz/$target.cpp" "${sources[@]}" -lcrypto -o "$out/$target"
  corpus="$out/corpus_${target#fuzz_}"
  mkdir -p "$corpus"
  "$out/$target" -max_total_time="$time_per_target" -print_final_stats=1 "$corpus"
done
