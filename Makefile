# Brindle: one entry point for set-up, build and tests.
JOBS    ?= $(shell nproc)
# ctest runs one test more than there are cores: a page scenario takes two
# slots and leaves its two cores a third idle while the application, its
# peers and Chromium wait on one another, so with as many slots as cores a
# two-core run kept them 85% busy; with one more, 97%.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
GEN      = -G Ninja
ASAN_DIR = build/asan
TSAN_DIR = build/tsan
REL_DIR  = build/release
FUZZ_SECONDS ?= 15
FUZZ_JOBS ?= 2
# Both sanitizer builds use clang: under ASan+UBSan it compiles our sources
# about twice as fast as gcc does, under TSan (at -O1) about 1.9 times, and
# most of CI's time is that compile. They carry line tables only, which is
# what the sanitizers' stack traces need (full debug information made the
# ASan compile 15% slower); for a debugger, configure a folder of your own
# with -g. (A folder configured earlier with other flags keeps them:
# `make clean` once.)
SAN_CC   = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
ASAN_FLAGS = -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
TSAN_OPT = -O1 -gline-tables-only -DNDEBUG
TSAN_FLAGS = -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(TSAN_OPT)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(TSAN_OPT)"

.PHONY: deps test tsan fuzz bench run build clean format

deps:
	@bash tools/install-deps.sh

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=address $(SAN_CC) $(ASAN_FLAGS)

build: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

# ASan + UBSan build of everything, then every test.
test: build
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# The concurrency tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=thread $(SAN_CC) $(TSAN_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target concurrency_tests
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L concurrency

# The libFuzzer targets of tests/fuzz, built in the same clang ASan build as
# the tests (its libraries carry the fuzzer's coverage instrumentation), each
# run for FUZZ_SECONDS on a copy of its seed corpus.
fuzz: build
	cmake --build $(ASAN_DIR) -j $(JOBS) --target fuzz_all
	bash tools/run-fuzz.sh $(ASAN_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# Release build of the benchmarks under bench/, then run them. BENCH="bench_a
# bench_b" builds and runs only the programs named.
BENCH ?=
bench: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=ON -DBRINDLE_BENCH=ON
	cmake --build $(REL_DIR) -j $(JOBS) $(if $(BENCH),--target $(BENCH))
	@set -e; for b in $$(find $(REL_DIR)/bench -type f -executable -name 'bench_*' | sort); do \
	  if [ -n "$(BENCH)" ] && ! echo " $(BENCH) " | grep -q " $$(basename $$b) "; then continue; fi; \
	  echo "== $$b"; $$b; done

# Builds and starts the application on the real clock with the emulated
# device and servers in a private network namespace (tools/run-brindle.py);
# it prints the address of its control page. Ctrl-C ends it. Options:
# PORT=N (the page's port), FRESH=1 (an empty sandbox), SSID=NAME (the Wi-Fi
# network at start: HomeNet unless given; IPC_cam01 for a direct login to
# the device; - for none, the phone on its mobile network).
PORT  ?= 0
SSID  ?=
FRESH ?=
run: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) --target run_deps
	@mkdir -p build/run
	/usr/bin/python3 tools/run-brindle.py $(ASAN_DIR) build/run --port $(PORT) $(if $(FRESH),--fresh) \
	  $(if $(SSID),--ssid $(SSID))

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
