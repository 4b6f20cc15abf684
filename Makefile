# Top-level driver: `make` builds into build/, `make test` runs every test (also
# in a second build under AddressSanitizer and UndefinedBehaviorSanitizer),
# `make demo` builds the programs only and runs the bundled example, `make bench` runs the benchmarks,
# `make fuzz` runs each fuzz target for FUZZ_SECONDS.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= $(BUILD)/asan
FUZZ_BUILD ?= $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
# CI's builds make every warning an error (CI=true in the environment).
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS = -DTABSTAT_WERROR=$(WERROR)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all setup configure build programs asan test unit-test asan-test demo bench bench-peers fuzz fuzz-build tidy clean

all: build

# Installs the Debian packages the machine lacks (nothing when all are there),
# for what the goals need: the programs alone (demo, programs), everything
# built (the default), what the tests run (test, asan, fuzz), clang-tidy (tidy).
DEPS_GOALS = $(or $(MAKECMDGOALS),all)
DEPS = $(strip $(if $(filter demo programs,$(DEPS_GOALS)),programs) \
  $(if $(filter all build configure setup bench bench-peers,$(DEPS_GOALS)),build) \
  $(if $(filter test unit-test asan asan-test fuzz fuzz-build,$(DEPS_GOALS)),tests) \
  $(if $(filter tidy,$(DEPS_GOALS)),tidy))
setup:
	@bash scripts/setup-deps $(DEPS)

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs alone (no test, benchmark or fuzz target): what the demo needs.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target edhost tab binfun tmk

asan: setup
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTABSTAT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test: unit-test asan-test

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) </dev/null

asan-test: asan
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) </dev/null

demo: programs
	@bash examples/demo.sh $(BUILD)/bin

bench: build
	@bash bench/run

bench-peers: build
	@bash bench/peers

fuzz-build: setup
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTABSTAT_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@bash fuzz/run $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# clang-tidy with the committed .clang-tidy over the product sources, from the
# compile commands of a clang configuration of its own (g++'s flags are not all
# clang's); nothing is built.
TIDY_BUILD ?= $(BUILD)/tidy
tidy: setup
	@cmake -S . -B $(TIDY_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTABSTAT_WERROR=OFF >/dev/null
	@git ls-files 'protocol/*.cpp' 'hostlink/*.cpp' 'specs/*.cpp' 'data/*.cpp' 'tab/*.cpp' \
	  'binfun/*.cpp' 'hostsim/*.cpp' 'edhost/*.cpp' 'tmk/*.cpp' | \
	  xargs -P $(JOBS) -n 8 clang-tidy -p $(TIDY_BUILD) --quiet

clean:
	rm -rf $(BUILD)
