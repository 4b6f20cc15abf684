# Top-level driver: `make` builds into build/, `make test` runs every test,
# `make demo` runs the bundled example, `make bench` runs the benchmarks.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all build test demo bench clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) </dev/null

demo: build
	@bash examples/demo.sh $(BUILD)/bin

bench: build
	@bash bench/run

clean:
	rm -rf $(BUILD) build-*
