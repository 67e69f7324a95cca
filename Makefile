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
# The whole pass is a second full build: it runs on machines of
# SANITIZE_FULL_CORES cores or more. On fewer, only the tests of the folders
# that parse outside input (PARSER_TESTS) and the fuzz targets are built and
# run under the sanitizers, and the output says so.
SANITIZE_FULL_CORES ?= 8
PARSER_TESTS ?= util config theme racket workspace
SANITIZE_ENV = env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=alloc_dealloc_mismatch=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp
empty :=
space := $(empty) $(empty)
sanitize-check: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DNV_SANITIZE=ON >/dev/null
	# libstdc++ 12.2 frees stable_sort's temporary buffer with a call ASan takes
	# for a mismatch (operator new vs free); that check alone is off.
	@if [ $(JOBS) -ge $(SANITIZE_FULL_CORES) ]; then \
	  cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target test_programs && \
	  $(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -LE 'gui|backend'; \
	else \
	  echo "sanitize-check: $(JOBS) cores, fewer than $(SANITIZE_FULL_CORES): only the tests of $(PARSER_TESTS) and the fuzz targets run under the sanitizers"; \
	  cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzzers fuzz_driver_selftest $(addprefix test_,$(PARSER_TESTS)) && \
	  $(SANITIZE_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -L '^($(subst $(space),|,$(strip $(PARSER_TESTS) fuzz)))$$'; \
	fi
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
