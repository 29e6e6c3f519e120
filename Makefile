# make run    installs what is missing, builds, and opens the viewer on the bundled sample scene
# make test   installs what is missing, builds, and runs every test headless
# make build  configures and builds only
# make bench  builds and runs the benchmarks
# make fuzz   runs every fuzz target for a bounded time under ASan and UBSan, on every core
#             (FUZZ_SECONDS per target, FUZZ_JOBS workers, FUZZ_TARGETS="obj ase" for some only)

BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=
FUZZ_MERGE ?= 1

.PHONY: deps configure build test run bench fuzz clean

deps:
	@bash scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && KESTRANE_NONINTERACTIVE=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps build
	@bash scripts/run-sample $(BUILD)

bench: deps build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DKESTRANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@FUZZ_MERGE=$(FUZZ_MERGE) bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
