# Brindle: one entry point for set-up, build and tests.
JOBS    ?= $(shell nproc)
GEN      = -G Ninja
ASAN_DIR = build/asan
TSAN_DIR = build/tsan
REL_DIR  = build/release

.PHONY: deps test tsan bench run build clean format

deps:
	@bash tools/install-deps.sh

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=address

build: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

# ASan + UBSan build of everything, then every test.
test: build
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L concurrency

# Release build of the benchmarks under bench/, then run them.
bench: deps
	cmake -S . -B $(REL_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=ON -DBRINDLE_BENCH=ON
	cmake --build $(REL_DIR) -j $(JOBS)
	@set -e; for b in $$(find $(REL_DIR)/bench -type f -executable -name 'bench_*' | sort); do echo "== $$b"; $$b; done

# Builds and starts the application on the real clock; it prints the
# address of its control page. Ctrl-C ends it.
run: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) --target brindle
	@mkdir -p build/run
	$(ASAN_DIR)/app/brindle --sandbox build/run/sandbox

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
