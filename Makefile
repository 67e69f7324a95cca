# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test release-check bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/norvalen $(ARGS)

# The tests run in the default build; the Release build of the program and
# the benchmarks is compiled as well, with warnings as errors, so that a
# fault seen only at Release optimisation cannot land.
test: build
	@$(MAKE) --no-print-directory release-check
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

release-check: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNV_WERROR=ON >/dev/null
	@cmake --build build-release -j $(JOBS) --target norvalen benches

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benches
	@for b in build-bench/*_bench; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done

clean:
	rm -rf $(BUILD) build-bench build-release
