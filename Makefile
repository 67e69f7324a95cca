# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# The build under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD ?= build-asan
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)

.PHONY: deps configure build run test release-check sanitize-check fuzz bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/norvalen $(ARGS)

# The tests run in the default build. Then the headless tests that run
# C++ run again under the sanitizers, and every fuzz target for 20 s.
# `make release-check` compiles the Release build with warnings as errors.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory sanitize-check

# The X server cases (label gui, and the window tests, which skip without a
# display) run in the default build only, as do the backend scripts' own
# tests (label backend), which run no C++.
sanitize-check: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DNV_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target test_programs
	# libstdc++ 12.2 frees stable_sort's temporary buffer with a call ASan takes
	# for a mismatch (operator new vs free); that check alone is off.
	env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=alloc_dealloc_mismatch=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -LE 'gui|backend'
	@bash fuzz/run.sh $(SANITIZE_BUILD) 20 $(JOBS)

# Every fuzz target for FUZZ_SECONDS each under the sanitizers; crashing
# inputs go to $(SANITIZE_BUILD)/fuzz-crashes/.
fuzz: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DNV_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzzers
	@bash fuzz/run.sh $(SANITIZE_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

release-check: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNV_WERROR=ON >/dev/null
	@cmake --build build-release -j $(JOBS) --target norvalen benches

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benches
	@for b in build-bench/*_bench; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done

clean:
	rm -rf $(BUILD) build-bench build-release $(SANITIZE_BUILD)
