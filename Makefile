# The two commands a newcomer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps build release run test test-core test-page test-e2e test-fuzz bench fuzz fuzz-build clean

all: build

deps:
	@tools/install-deps.sh

# Debug build with sanitizers: what the test suites run against.
build: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: release
	build/release/src/app/quorvane

test: build fuzz-build
	$(MAKE) --no-print-directory test-core test-page test-e2e test-fuzz

test-core:
	tools/with-xvfb.sh ctest --preset debug -j $(JOBS) $(CTEST_ARGS)

test-page:
	@if [ -f page/package.json ]; then cd page && npm ci --no-audit --no-fund && npm test; fi

test-e2e:
	@if [ -f tests/e2e/package.json ]; then tools/with-xvfb.sh tests/e2e/run.sh build/debug; fi

# Each fuzz target over its seed corpus plus a short fixed-seed run: a regression check.
test-fuzz: fuzz-build
	ctest --preset fuzz -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# libFuzzer targets of the window-free core, built with clang (fuzz/).
fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	@for f in build/fuzz/fuzz/fuzz_*; do [ -x "$$f" ] && FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/fuzz.sh run "$$f" || exit 1; done

clean:
	rm -rf build
