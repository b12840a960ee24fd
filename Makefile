# The two commands a newcomer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps build release run test test-core test-page test-e2e bench clean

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

test: build
	$(MAKE) --no-print-directory test-core test-page test-e2e

test-core:
	tools/with-xvfb.sh ctest --preset debug -j $(JOBS) $(CTEST_ARGS)

test-page:
	@if [ -f page/package.json ]; then cd page && npm ci --no-audit --no-fund && npm test; fi

test-e2e:
	@if [ -f tests/e2e/package.json ]; then tools/with-xvfb.sh tests/e2e/run.sh build/debug; fi

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf build
